// The file-system facts the drive lists show for a volume, read from its boot sector: volumes made by
// mkfs.fat, and the boot sectors of file systems the programs cannot image but still name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/DiskDevices.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TEST(VolumeBootFacts, FatVolumesGiveTheirKindLabelAndSerial) {
  TempDir dir;
  for (const int bits : {16, 32}) {
    FatImageOptions options;
    options.FatBits = bits;
    // FAT16 gets a 20 MiB volume with no label, FAT32 a 40 MiB one labelled BIG STICK; the FAT16
    // volume is reported under the bare name FAT.
    options.VolumeBytes = bits == 32 ? 40ull << 20 : 20ull << 20;
    options.Label = bits == 32 ? "BIG STICK" : "";
    FatImageBuilder image(dir.File("fat" + std::to_string(bits) + ".img"), options);
    platform::VolumeBootFacts facts;
    ASSERT_TRUE(platform::VolumeBootFactsRead(image.ImagePath(), image.VolumeOffset(), facts));
    EXPECT_EQ(facts.FileSystemName, bits == 32 ? "FAT32" : "FAT");
    EXPECT_EQ(facts.Label, options.Label);
    EXPECT_EQ(facts.MaximumComponentLength, 255u);
    // mtools reports the serial number the boot sector holds.
    const std::string info = image.Run("minfo", "::");
    // minfo prints the serial as eight uppercase hex digits, so the value is formatted the same
    // way before its output is searched.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", facts.SerialNumber);
    EXPECT_NE(info.find(std::string("serial number: ") + serial), std::string::npos) << serial << "\n"
                                                                                     << info;
  }
}

TEST(VolumeBootFacts, OtherFileSystemsAreNamedAndUnknownOnesLeftEmpty) {
  struct Case {
    const char* oem;
    size_t serialAt;
    const char* name;
  };
  TempDir dir;
  for (const Case& c :
       {Case{"NTFS    ", 0x48, "NTFS"}, Case{"EXFAT   ", 0x64, "exFAT"}, Case{"MSWIN4.1", 0, ""}}) {
    // A 4096-byte sector that holds only the jump byte 0xEB at offset 0, the eight-byte OEM name
    // at offset 3 and, for NTFS and exFAT, a serial at that system's own offset.
    std::string sector(4096, '\0');
    sector[0] = static_cast<char>(0xEB);
    sector.replace(3, 8, c.oem);
    // Stored little-endian, these four bytes read back as 0x12345678.
    if (c.serialAt != 0) sector.replace(c.serialAt, 4, "\x78\x56\x34\x12");
    WriteFileBytes(dir.File("volume.img"), sector);
    platform::VolumeBootFacts facts;
    ASSERT_TRUE(platform::VolumeBootFactsRead(dir.File("volume.img"), 0, facts)) << c.oem;
    EXPECT_EQ(facts.FileSystemName, c.name) << c.oem;
    EXPECT_EQ(facts.SerialNumber, c.serialAt != 0 ? 0x12345678u : 0u) << c.oem;
    EXPECT_EQ(facts.Label, "") << c.oem;
  }
  platform::VolumeBootFacts facts;
  // Reading from offset 4000 of the 4096-byte file fails, as does reading a file that does not
  // exist.
  EXPECT_FALSE(platform::VolumeBootFactsRead(dir.File("volume.img"), 4000, facts));
  EXPECT_FALSE(platform::VolumeBootFactsRead(dir.File("missing.img"), 0, facts));
}

}  // namespace

/*
 * Test helpers for transfers between FAT disk images: they locate the first MBR partition of an
 * image, register disks in the platform volume table under drive letters, and build a common
 * source tree with patterned boot areas. The same helpers then check a restore by comparing fsck
 * results, a sorted snapshot of the file tree and the raw boot areas of source and target.
 * DiskLetters unregisters every disk it registered when it is destroyed, so it must outlive the
 * transfers that use its letters.
 */
#include "TransferTestVolumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ReadRange;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteRange;

namespace transfertest {

DiskVolume FirstPartition(const std::string& image) {
  // The first partition entry sits at offset 446 of the MBR: its type byte is at +4, its starting
  // sector at +8 and its sector count at +12, both little-endian and in 512-byte sectors. A start
  // of 2048 gives an offset of 1048576 bytes.
  const std::string mbr = ReadRange(image, 0, 512);
  DiskVolume volume;
  volume.Image = image;
  volume.Type = static_cast<uint8_t>(mbr[446 + 4]);
  volume.Offset = uint64_t{platform::Le32(mbr.data() + 446 + 8)} * 512;
  volume.Bytes = uint64_t{platform::Le32(mbr.data() + 446 + 12)} * 512;
  return volume;
}

DiskLetters::~DiskLetters() {
  for (const std::string& disk : disks_) platform::VolumeTable::Instance().RemoveDisk(disk);
}

char DiskLetters::Letter(const std::string& disk) {
  // Recorded before registering, so the destructor removes the disk even if it gets no letter of
  // its own.
  disks_.push_back(disk);
  platform::VolumeTable& table = platform::VolumeTable::Instance();
  const std::vector<char> letters = table.RegisterDisk(disk);
  // If the whole disk gets no letter, partition 1 is registered and its letter is used instead.
  return letters.empty() ? table.RegisterPartition(disk, 1) : letters.front();
}

int Fsck(const DiskVolume& volume, std::string* report) {
  return testsupport::FsckVolume(volume.Image, volume.Offset, volume.Bytes, report);
}

std::string TreeSnapshot(const DiskVolume& volume) {
  // Entries in path order: the order within a folder is not part of the tree.
  std::istringstream attributes(Mtools(volume, "mattrib", "-/ ::/"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(attributes, line);)
    lines.push_back(line.substr(13) + " |" + line.substr(0, 13));
  TempDir scratch;
  const fs::path out = scratch.File("tree");
  fs::create_directory(out);
  // Copies the tree recursively with modification times kept, so the snapshot can compare times
  // and contents.
  Mtools(volume, "mcopy", "-s -m -n ::/ " + ShellQuote(out.string() + "/"));
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    std::ostringstream line;
    // Times are compared in whole seconds; FAT keeps even seconds, which is why the source's times
    // differ by 2, 4 and 6.
    line << fs::relative(entry.path(), out).string() << " | " << st.st_mtim.tv_sec;
    if (entry.is_directory()) {
      line << " | folder";
    } else {
      const std::string bytes = ReadFileBytes(entry.path().string());
      // std::hash differs between library implementations, but both snapshots of one comparison
      // are made in the same process.
      line << " | " << bytes.size() << " bytes | " << std::hash<std::string>{}(bytes);
    }
    lines.push_back(line.str());
  }
  // Attribute lines and copy lines are sorted together, so a path's lines end up next to each
  // other.
  std::sort(lines.begin(), lines.end());
  std::string snapshot;
  for (const std::string& line : lines) snapshot += line + "\n";
  return snapshot;
}

// Boot code begins at byte 62 in a FAT16 boot sector and at byte 90 for any other value, and runs
// up to the signature at 510; for FAT32 that is 420 bytes.
uint64_t BootCodeStart(int fatBits) { return fatBits == 16 ? 62 : 90; }

void SourceFill(testsupport::FatImageBuilder& source, int fatBits) {
  const time_t written = 1589000000;  // 2020-05-09, an even second as FAT keeps them
  source.MakeFolder("::/Docs");
  source.MakeFolder("::/Docs/A folder with a rather long name");
  source.MakeFolder("::/Документы");
  source.MakeFolder("::/Empty");
  source.AddFile("::/readme.txt", "Velloran test volume\r\n", written);
  source.AddFile("::/Docs/A folder with a rather long name/A file with a long name.txt",
                 testsupport::PatternBytes(3000, 1), written);
  source.AddFile("::/Документы/Отчёт за год.txt", testsupport::PatternBytes(70000, 2), written + 2);
  source.AddFile("::/Docs/same.txt", "same", written);
  source.AddFile("::/Документы/same.txt", "same", written + 4);
  // Three frames each, the same content under two names.
  source.AddFile("::/Docs/large.bin", testsupport::PatternBytes(1300000, 3), written);
  // Written later than large.bin, so the two paths differ only in name, folder and time.
  source.AddFile("::/large copy.bin", testsupport::PatternBytes(1300000, 3), written + 6);
  source.AddFile("::/empty.dat", "", written);
  source.AddFile("::/hidden.txt", "hidden", written);
  source.AddFile("::/system.sys", "system", written);
  source.AddFile("::/readonly.txt", "read only", written);
  source.SetAttributes("::/hidden.txt", "+h");
  source.SetAttributes("::/system.sys", "+s +h");
  source.SetAttributes("::/readonly.txt", "+r");

  const std::string& image = source.ImagePath();
  // Patterns fill the MBR code before the partition table, the gap between the MBR and the volume,
  // and the volume's boot code, each with its own seed, so a boot-code backup and restore can be
  // checked byte for byte.
  WriteRange(image, 0, testsupport::PatternBytes(446, 4));
  WriteRange(image, 512, testsupport::PatternBytes(source.VolumeOffset() - 512, 5));
  const uint64_t code = BootCodeStart(fatBits);
  WriteRange(image, source.VolumeOffset() + code, testsupport::PatternBytes(510 - code, 6));
}

void ExpectWholeDrive(const std::string& source, const std::string& target, int fatBits) {
  const DiskVolume from = FirstPartition(source);
  const DiskVolume to = FirstPartition(target);
  std::string report;
  EXPECT_EQ(Fsck(to, &report), 0) << report;
  // The partition size is not compared, since the target disk may be larger than the source.
  EXPECT_EQ(to.Type, from.Type);
  EXPECT_EQ(to.Offset, from.Offset);
  EXPECT_EQ(TreeSnapshot(to), TreeSnapshot(from));
  // The same three ranges SourceFill patterned: MBR code, the gap before the partition, and the
  // boot code inside the volume's first sector.
  EXPECT_EQ(ReadRange(target, 0, 446), ReadRange(source, 0, 446));
  EXPECT_EQ(ReadRange(target, 512, from.Offset - 512), ReadRange(source, 512, from.Offset - 512));
  const uint64_t code = BootCodeStart(fatBits);
  EXPECT_EQ(ReadRange(target, to.Offset + code, 510 - code),
            ReadRange(source, from.Offset + code, 510 - code));
}

}  // namespace transfertest

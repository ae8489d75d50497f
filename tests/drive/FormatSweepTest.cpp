// Targets of many sizes, each with both partition types of each file system: the prepared drive must hold
// a volume that fsck.fat accepts and mtools can list, or be refused untouched where the file system cannot
// fit.
#include <gtest/gtest.h>

#include "drive/DriveTestSupport.h"
#include "platform/LittleEndian.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

// A size in bytes and an MBR partition type; the sweep pairs every size with each of the types
// 0x06, 0x0E, 0x0B and 0x0C.
struct SweepCase {
  int64_t size;
  uint8_t type;
};

// gtest prints the parameter through this overload in failure messages; 2 GiB + 1 MiB with 0x0C
// prints as "2049 MiB, type 12".
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.size / MiB << " MiB, type " << int(c.type); }

class FormatSweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(FormatSweepTest, VolumeIsValidOrRefused) {
  const SweepCase& c = GetParam();
  const bool fat32 = c.type == 0x0B || c.type == 0x0C;
  testsupport::TempDir dir;
  const std::string image = dir.File("target.img");
  SparseImageCreate(image, c.size);
  const BootData data = SyntheticBootData(63, fat32);
  TDiskFormatWorks works;

  // Of the swept sizes, only 32 MiB with type 0x0B or 0x0C takes this branch. The refusal must
  // come before any write, so the first sector of the sparse image is still all zeros.
  if (fat32 && c.size <= 33 * MiB) {
    EXPECT_THROW(TargetPrepare(works, image, c.type, data), TDiskFormatRefusedException);
    EXPECT_EQ(FileRangeRead(image, 0, 512), Bytes(512, 0));
    return;
  }
  TargetPrepare(works, image, c.type, data);

  const Bytes mbr = FileRangeRead(image, 0, 512);
  // Partition entry 0 starts at byte 446 of the MBR. Its first sector sits at 454 and its sector
  // count at 458, both as 32-bit little-endian values.
  const int64_t first = platform::Le32(mbr.data() + 454);
  const int64_t count = platform::Le32(mbr.data() + 458);
  ASSERT_EQ(first, 63);
  // The partition may be smaller than the disk but must not run past its last sector.
  ASSERT_LE(first + count, c.size / 512);

  const std::string volume = dir.File("volume.img");
  // fsck.fat checks a volume file, so the partition is copied out first. -n keeps fsck.fat from
  // changing anything, and status 0 means it found no errors.
  SparseRangeCopy(image, first * 512, count * 512, volume);
  int status = 0;
  const std::string fsck = CommandRun("fsck.fat -v -n " + volume, status);
  EXPECT_EQ(status, 0) << fsck;
  EXPECT_NE(fsck.find(fat32 ? "32 bit entries" : "16 bit entries"), std::string::npos) << fsck;
  // The "@@offset" suffix lets mdir read the volume straight from the whole-disk image; a fresh
  // volume lists "No files".
  const std::string listing =
      CommandRun("mdir -i " + image + "@@" + std::to_string(first * 512) + " ::/", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("No files"), std::string::npos) << listing;

  {
    // The scope ends the disk's registration before mtype reads the image.
    RegisteredDisk disk(image);
    ASSERT_EQ(disk.Letters().size(), 1u);
    const std::string content = "restored onto " + std::to_string(c.size) + " bytes";
    EXPECT_EQ(FileWriteAndRead(std::string(1, disk.Letters()[0]) + ":\\Hello file.txt", content), content);
  }
  const std::string typed =
      CommandRun("mtype -i " + image + "@@" + std::to_string(first * 512) + " '::/Hello file.txt'", status);
  // Reading the file back through mtools from the raw image shows that the write through the drive
  // letter landed in the FAT volume itself.
  EXPECT_EQ(typed, "restored onto " + std::to_string(c.size) + " bytes");
}

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  // 2 GiB + 1 MiB lies just past 2 GiB, and 32 MiB is the only size small enough to be refused for
  // FAT32.
  for (int64_t size : {32 * MiB, 100 * MiB, 1 * GiB, 2 * GiB, 2 * GiB + 1 * MiB, 8 * GiB, 40 * GiB}) {
    for (uint8_t type : {0x06, 0x0E, 0x0B, 0x0C}) cases.push_back({size, type});
  }
  return cases;
}

std::string SweepCaseName(const testing::TestParamInfo<SweepCase>& info) {
  // gtest test names take only letters, digits and underscores, so the type byte becomes a word;
  // 1024 MiB with 0x0E gives "1024MiBFat16Lba".
  const char* kind = info.param.type == 0x06   ? "Fat16Chs"
                     : info.param.type == 0x0E ? "Fat16Lba"
                     : info.param.type == 0x0B ? "Fat32Chs"
                                               : "Fat32Lba";
  return std::to_string(info.param.size / MiB) + "MiB" + kind;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatSweepTest, testing::ValuesIn(SweepCases()), SweepCaseName);

}  // namespace

// The partition table and master boot record a restore writes, on sparse image files whose size gives
// the geometry: 255 heads, 63 sectors per track, and as many whole cylinders as fit.
#include <gtest/gtest.h>

#include "drive/DriveTestSupport.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

constexpr int64_t CylinderSectors = 255 * 63;

struct EntryCase {
  const char* name;
  int64_t sizeInSectors;
  uint8_t type;
  Bytes entry;  // the 16 bytes at 446
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

Bytes Entry(uint8_t type, std::array<uint8_t, 3> end, uint32_t first, uint32_t count) {
  Bytes bytes = {0x80, 0x01, 0x01, 0x00, type, end[0], end[1], end[2]};
  for (uint32_t value : {first, count}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

class PartitionEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(PartitionEntryTest, EntryBytesFollowTypeAndSize) {
  const EntryCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string image = dir.File("target.img");
  SparseImageCreate(image, c.sizeInSectors * 512);
  // An older table and leftovers where the new entries 2 to 4 go.
  FileRangeWrite(image, 0, Bytes(512 * 64, 0xEE));
  const BootData data = SyntheticBootData(63, c.type == 0x0B || c.type == 0x0C);

  TDiskFormatWorks works;
  TargetPrepare(works, image, c.type, data);

  const Bytes sector0 = FileRangeRead(image, 0, 512);
  EXPECT_EQ(Bytes(sector0.begin() + 446, sector0.begin() + 462), c.entry);
  EXPECT_EQ(Bytes(sector0.begin(), sector0.begin() + 446),
            Bytes(data.MBRBase.begin(), data.MBRBase.begin() + 446));
  EXPECT_EQ(Bytes(sector0.begin() + 462, sector0.begin() + 510), Bytes(48, 0));
  EXPECT_EQ(sector0[510], 0x55);
  EXPECT_EQ(sector0[511], 0xAA);
  EXPECT_EQ(FileRangeRead(image, 512, 62 * 512), data.MBRExtended);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PartitionEntryTest,
    testing::Values(
        // 1000 cylinders: the end cylinder 999 packs as FF E7.
        EntryCase{
            "Fat32Lba1000Cylinders",
            1000 * CylinderSectors,
            0x0C,
            {0x80, 0x01, 0x01, 0x00, 0x0C, 0xFE, 0xFF, 0xE7, 0x3F, 0x00, 0x00, 0x00, 0xA9, 0x21, 0xF5, 0x00}},
        // Sectors past the last whole cylinder: 0x0B stops at the cylinder, 0x0C and 0x0E take them.
        EntryCase{"Fat32ChsWholeCylinders", 1000 * CylinderSectors + 1000, 0x0B,
                  Entry(0x0B, {0xFE, 0xFF, 0xE7}, 63, 1000 * CylinderSectors - 63)},
        EntryCase{"Fat32LbaWholeDisk", 1000 * CylinderSectors + 1000, 0x0C,
                  Entry(0x0C, {0xFE, 0xFF, 0xE7}, 63, 1000 * CylinderSectors + 1000 - 63)},
        EntryCase{"Fat16LbaWholeDisk", 100 * CylinderSectors + 7, 0x0E,
                  Entry(0x0E, {0xFE, 0x3F, 0x63}, 63, 100 * CylinderSectors + 7 - 63)},
        // Exactly 2 GiB: 261 whole cylinders.
        EntryCase{"Fat16At2GiB", 2 * GiB / 512, 0x06,
                  Entry(0x06, {0xFE, 0x7F, 0x04}, 63, 261 * CylinderSectors - 63)},
        // Above 2 GiB: the partition ends one track into cylinder 262, head byte 255.
        EntryCase{"Fat16Above2GiB", 8 * GiB / 512, 0x0E,
                  Entry(0x0E, {0xFF, 0x7F, 0x05}, 63, (262 * 255 + 1) * 63 - 63)},
        // Just above 2 GiB that end lies beyond the disk: the partition stops at the disk's end.
        EntryCase{"Fat16JustAbove2GiB", 2 * GiB / 512 + 1, 0x06,
                  Entry(0x06, {0xFF, 0x7F, 0x05}, 63, 2 * GiB / 512 + 1 - 63)},
        // Cylinder 1499 is written modulo 1024 (475 = 0x1DB).
        EntryCase{"CylinderWraps", 1500 * CylinderSectors, 0x0B,
                  Entry(0x0B, {0xFE, 0x7F, 0xDB}, 63, 1500 * CylinderSectors - 63)}),
    [](const testing::TestParamInfo<EntryCase>& test) { return std::string(test.param.name); });

TEST(MasterBootRecordTest, PartitionAtSectorOneFollowsTheMasterBootRecord) {
  testsupport::TempDir dir;
  const std::string image = dir.File("target.img");
  SparseImageCreate(image, 200 * MiB);
  FileRangeWrite(image, 0, Bytes(1024, 0xEE));
  BootData data = SyntheticBootData(63, false);
  data.MBRExtended.clear();

  TDiskFormatWorks works;
  TargetPrepare(works, image, 0x06, data);

  const Bytes sector0 = FileRangeRead(image, 0, 512);
  EXPECT_EQ(sector0[454], 1);
  // The volume's boot sector comes right after the master boot record and knows it starts at sector 1.
  const Bytes boot = FileRangeRead(image, 512, 512);
  EXPECT_EQ(Bytes(boot.begin() + 3, boot.begin() + 11), Bytes({'K', 'E', 'S', 'T', 'R', 'O', 'V', 'A'}));
  EXPECT_EQ(boot[28], 1);
}

TEST(MasterBootRecordTest, DriveSmallerThanOneCylinderIsRefusedUntouched) {
  testsupport::TempDir dir;
  const std::string image = dir.File("target.img");
  SparseImageCreate(image, 4 * MiB);
  const Bytes before = MasterBootRecordWith(0x06, 63, 1000);
  FileRangeWrite(image, 0, before);

  TDiskFormatWorks works;
  EXPECT_THROW(TargetPrepare(works, image, 0x0B, SyntheticBootData(63, true)), TDiskFormatRefusedException);
  EXPECT_EQ(FileRangeRead(image, 0, 512), before);
}

}  // namespace

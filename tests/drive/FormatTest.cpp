// The FAT16 and FAT32 volumes the formatter builds: cluster sizes, table positions and the boot sectors
// that keep the source's boot code.
#include <gtest/gtest.h>

#include "drive/DriveTestSupport.h"
#include "drive/FatLayoutWorks.h"
#include "platform/LittleEndian.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

// Copies the bytes in [from, to); callers keep to within the buffer's size.
Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + from, bytes.begin() + to);
}
// The string's bytes without a terminating zero, for comparing fixed-width text fields.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each row pairs a drive size in MiB with the expected sectors per cluster for FAT16 and FAT32.
// Neighbouring rows such as 8191/8192 and 16382/16383 pin down exactly where each step changes.
TEST(ClusterSizeTest, SizeTableThresholds) {
  struct Row {
    uint32_t miB;
    uint8_t fat16;
    uint8_t fat32;
  };
  for (const Row& row :
       {Row{127, 4, 1}, Row{128, 8, 1}, Row{954, 32, 8}, Row{8191, 64, 8}, Row{8192, 64, 16},
        Row{16382, 64, 16}, Row{16383, 64, 32}, Row{16384, 64, 32}, Row{32766, 64, 32}, Row{32767, 64, 64}}) {
    EXPECT_EQ(TFatLayoutWorks::FAT16SectorsPerClusterByTable(row.miB), row.fat16) << row.miB;
    EXPECT_EQ(TFatLayoutWorks::FAT32SectorsPerClusterByTable(row.miB), row.fat32) << row.miB;
  }
}

// Bytes become MiB rounded to nearest, with ties going to the even value. 1,000,000,000 /
// 1,048,576 = 953.67 gives 954. 1.5 MiB gives 2, 2.5 MiB also gives 2, and one byte more gives 3.
TEST(ClusterSizeTest, DriveSizeRoundsToNearestMiBHalvesToEven) {
  EXPECT_EQ(TFatLayoutWorks::DriveSizeMiB(1000000000), 954u);
  EXPECT_EQ(TFatLayoutWorks::DriveSizeMiB(MiB * 3 / 2), 2u);
  EXPECT_EQ(TFatLayoutWorks::DriveSizeMiB(MiB * 5 / 2), 2u);
  EXPECT_EQ(TFatLayoutWorks::DriveSizeMiB(MiB * 5 / 2 + 1), 3u);
  EXPECT_EQ(TFatLayoutWorks::DriveSizeMiB(40 * GiB), 40960u);
}

TEST(ClusterSizeTest, VolumesOutsideTheFatRangesGetTheNearestValidSize) {
  // 2 GiB of FAT16 in 32 KiB clusters would be 65,526 clusters: 64 KiB clusters instead.
  EXPECT_GT(TFatLayoutWorks::ClusterCountCalc(false, 4194241, 64, 512, 1), 65524);
  // 4194241 sectors are a 2 GiB disk less the 63 sectors ahead of its partition.
  EXPECT_EQ(TFatLayoutWorks::SectorsPerClusterChoose(false, 4194241, 512, 2048, 1), 128);
  EXPECT_EQ(TFatLayoutWorks::SectorsPerClusterChoose(false, 4192902, 512, 2048, 1), 64);
  // About 100 MiB of FAT32 with 4 KiB clusters (on a drive of 600 MiB) is too few clusters, and so is 2 KiB.
  EXPECT_EQ(TFatLayoutWorks::SectorsPerClusterChoose(true, 200000, 512, 600, 32), 2);
  // A FAT16 volume too small for 2 KiB clusters gets smaller ones rather than turning into FAT12.
  EXPECT_EQ(TFatLayoutWorks::SectorsPerClusterChoose(false, 15000, 512, 10, 1), 2);
  // No cluster size makes FAT32 out of 32 MiB.
  EXPECT_EQ(TFatLayoutWorks::SectorsPerClusterChoose(true, 65473, 512, 32, 32), 0);
}

// A target whose partition gets exactly partitionSectors sectors: the LBA types take the whole disk.
struct Formatted {
  testsupport::TempDir dir;
  std::string image;
  BootData data;
  // Reads count sectors of the volume, counting from the partition's first sector, 63.
  Bytes volume(int64_t sector, size_t count = 1) const {
    return FileRangeRead(image, (63 + sector) * 512, count * 512);
  }
};

// The image holds exactly partitionSectors after the 63 sectors ahead of the partition, so
// 1,000,000 sectors give an image of 1,000,063 sectors.
void FormatTarget(Formatted& target, int64_t partitionSectors, uint8_t type) {
  target.image = target.dir.File("target.img");
  SparseImageCreate(target.image, (partitionSectors + 63) * 512);
  // Leftovers that the formatter must clear.
  FileRangeWrite(target.image, 63 * 512, Bytes(64 * 512, 0xEE));
  TDiskFormatWorks works;
  TargetPrepare(works, target.image, type, target.data);
}

TEST(FormatTest, Fat16LayoutKeepsTheSourceBootCode) {
  Formatted target;
  target.data = SyntheticBootData(63, false);
  FormatTarget(target, 1000000, 0x0E);

  // BPB fields at their standard offsets: 512-byte sectors and 16 sectors per cluster for a volume
  // of about 488 MiB. Also one reserved sector, two tables, 512 root entries, a 32-bit total of
  // 1,000,000, 63 hidden sectors, and a geometry of 63 sectors and 255 heads.
  const Bytes boot = target.volume(0);
  // The short jump 0xEB 0x3C lands at 2 + 0x3C = 62, the first byte after the FAT16 header, which
  // is where the kept source code starts.
  EXPECT_EQ(Slice(boot, 0, 3), (Bytes{0xEB, 0x3C, 0x90}));
  EXPECT_EQ(Slice(boot, 3, 11), Text("KESTROVA"));
  EXPECT_EQ(platform::Le16(boot.data() + 11), 512);
  EXPECT_EQ(boot[13], 16);
  EXPECT_EQ(platform::Le16(boot.data() + 14), 1);
  EXPECT_EQ(boot[16], 2);
  EXPECT_EQ(platform::Le16(boot.data() + 17), 512);
  EXPECT_EQ(platform::Le16(boot.data() + 19), 0);
  EXPECT_EQ(boot[21], 0xF8);
  EXPECT_EQ(platform::Le16(boot.data() + 22), 245);
  EXPECT_EQ(platform::Le16(boot.data() + 24), 63);
  EXPECT_EQ(platform::Le16(boot.data() + 26), 255);
  EXPECT_EQ(platform::Le32(boot.data() + 28), 63u);
  EXPECT_EQ(platform::Le32(boot.data() + 32), 1000000u);
  EXPECT_EQ(Slice(boot, 36, 39), (Bytes{0x80, 0x00, 0x29}));
  EXPECT_EQ(Slice(boot, 43, 62), Text("NO NAME    FAT16   "));
  EXPECT_EQ(Slice(boot, 62, 510), Slice(target.data.PartitionBootCodeFirst, 62, 510));
  EXPECT_EQ(Slice(boot, 510, 512), (Bytes{0x55, 0xAA}));

  // A fresh FAT16 table starts with entry 0, the media byte 0xF8 padded with 0xFF, then an
  // end-of-chain mark in entry 1. The rest of each 245-sector table is zero.
  Bytes fat = Bytes{0xF8, 0xFF, 0xFF, 0xFF};
  fat.resize(245 * 512, 0);
  // The two tables follow the single reserved sector back to back, in sectors 1-245 and 246-490.
  EXPECT_EQ(target.volume(1, 245), fat);
  EXPECT_EQ(target.volume(246, 245), fat);
  // From sector 491 come the 32-sector root folder (512 entries of 32 bytes) and the first
  // 16-sector cluster, all empty.
  EXPECT_EQ(target.volume(491, 32 + 16), Bytes(48 * 512, 0));
}

TEST(FormatTest, Fat32LayoutKeepsTheSourceReservedSectors) {
  Formatted target;
  target.data = SyntheticBootData(63, true);
  FormatTarget(target, 15000000, 0x0C);

  // For a volume of about 7324 MiB this gives 8 sectors per cluster and 32 reserved sectors. The
  // root entry count and 16-bit table size are zero because FAT32 keeps both elsewhere.
  const Bytes boot = target.volume(0);
  // 0xEB 0x58 jumps to 2 + 0x58 = 90, past the longer FAT32 header.
  EXPECT_EQ(Slice(boot, 0, 11), (Bytes{0xEB, 0x58, 0x90, 'K', 'E', 'S', 'T', 'R', 'O', 'V', 'A'}));
  EXPECT_EQ(boot[13], 8);
  EXPECT_EQ(platform::Le16(boot.data() + 14), 32);
  EXPECT_EQ(platform::Le16(boot.data() + 17), 0);
  EXPECT_EQ(platform::Le16(boot.data() + 22), 0);
  EXPECT_EQ(platform::Le32(boot.data() + 32), 15000000u);
  // The table size is 14621 sectors, the root folder is at cluster 2, the info sector is sector 1
  // and the backup boot sector is sector 6.
  EXPECT_EQ(platform::Le32(boot.data() + 36), 14621u);
  EXPECT_EQ(platform::Le32(boot.data() + 44), 2u);
  EXPECT_EQ(platform::Le16(boot.data() + 48), 1);
  EXPECT_EQ(platform::Le16(boot.data() + 50), 6);
  EXPECT_EQ(Slice(boot, 64, 67), (Bytes{0x80, 0x00, 0x29}));
  EXPECT_EQ(Slice(boot, 71, 90), Text("NO NAME    FAT32   "));
  EXPECT_EQ(Slice(boot, 90, 510), Slice(target.data.PartitionBootCodeFirst, 90, 510));

  // The FSInfo sector holds its two standard signatures, a free count of 0xFFFFFFFF (unknown) and
  // a next-free hint of 2.
  const Bytes info = target.volume(1);
  EXPECT_EQ(platform::Le32(info.data()), 0x41615252u);
  EXPECT_EQ(platform::Le32(info.data() + 484), 0x61417272u);
  EXPECT_EQ(platform::Le32(info.data() + 488), 0xFFFFFFFFu);
  EXPECT_EQ(platform::Le32(info.data() + 492), 2u);
  // Sectors 6 and 7 hold copies of the boot and info sectors.
  EXPECT_EQ(target.volume(6), boot);
  EXPECT_EQ(target.volume(7), info);
  const Bytes& extended = target.data.PartitionBootCodeExtended;
  // PartitionBootCodeExtended starts at volume sector 1, so sector n sits at byte (n - 1) * 512.
  // Sectors 2-5 come from bytes 512 to 2560 and sectors 8-31 from bytes 3584 to 15872. Sectors 1,
  // 6 and 7 are left out because the formatter writes them itself.
  EXPECT_EQ(target.volume(2, 4), Slice(extended, 512, 5 * 512));
  EXPECT_EQ(target.volume(8, 24), Slice(extended, 7 * 512, 31 * 512));

  // The table starts with three entries: the media entry, an end-of-chain for entry 1, and an
  // end-of-chain for cluster 2, the one-cluster root folder. FAT32 entries keep their top four
  // bits clear, hence 0x0F.
  Bytes fat = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
  fat.resize(14621 * 512, 0);
  // The tables sit at 32 and 32 + 14621 = 14653, so data starts at 14653 + 14621 = 29274, where
  // the root folder's 8-sector cluster must be zero.
  EXPECT_EQ(target.volume(32, 14621), fat);
  EXPECT_EQ(target.volume(14653, 14621), fat);
  EXPECT_EQ(target.volume(29274, 8), Bytes(8 * 512, 0));
}

// With no reserved-sector data, sectors 2-5 come out zeroed, while the backup boot sector and the
// info sector are still written.
TEST(FormatTest, Fat32WithoutReservedSectorsInTheImage) {
  Formatted target;
  target.data = SyntheticBootData(63, true);
  target.data.PartitionBootCodeExtended.clear();
  FormatTarget(target, 300000, 0x0B);

  EXPECT_EQ(target.volume(2, 4), Bytes(4 * 512, 0));
  EXPECT_EQ(target.volume(6), target.volume(0));
  EXPECT_EQ(platform::Le32(target.volume(7).data()), 0x41615252u);
}

TEST(FormatTest, ReservedSectorsThatAreNotWholeSectorsAreRefused) {
  Formatted target;
  target.data = SyntheticBootData(63, true);
  // 700 bytes is not a multiple of 512, so it cannot be split into whole reserved sectors.
  target.data.PartitionBootCodeExtended.resize(700);
  EXPECT_THROW(FormatTarget(target, 300000, 0x0C), TDiskFormatRefusedException);
  // The refusal comes before any write, so the 0xEE leftovers are still in place.
  EXPECT_EQ(target.volume(0, 64), Bytes(64 * 512, 0xEE));
}

// What a source made by mkfs.fat keeps through a restore onto a larger drive: its serial number, its label
// (in the boot sectors and as the root folder's label entry), its reserved sectors and its jump.
struct IdentityCase {
  int fatBits;
  uint32_t reserved;
  const char* label;
};

class VolumeIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(VolumeIdentityTest, RestoredVolumeKeepsTheSourceIdentity) {
  const IdentityCase& c = GetParam();
  testsupport::TempDir dir;
  testsupport::FatImageOptions o;
  o.FatBits = c.fatBits;
  // FAT32 gets a larger source than FAT16, 64 MiB against 32, since 32 MiB is refused for FAT32.
  o.VolumeBytes = (c.fatBits == 16 ? 32 : 64) * MiB;
  o.PartitionOffsetSectors = 63;
  o.Label = c.label;
  o.SerialNumber = 0x1A2B3C4D;
  o.ReservedSectors = c.reserved;
  testsupport::FatImageBuilder source(dir.File("source.img"), o);
  BootData data;
  // The sector count covers the whole source volume; 64 MiB / 512 gives 131072.
  data.MBRBase = MasterBootRecordWith(c.fatBits == 16 ? 0x0E : 0x0C, 63, o.VolumeBytes / 512);
  data.MBRExtended = PatternBytes(62 * 512, 3);
  data.PartitionBootCodeFirst = FileRangeRead(source.ImagePath(), 63 * 512, 512);
  // These are the reserved sectors after the boot sector. With one reserved sector this reads
  // nothing and the vector stays empty.
  data.PartitionBootCodeExtended = FileRangeRead(source.ImagePath(), 64 * 512, (c.reserved - 1) * 512);
  // Stand-ins for a loader's next stage in the reserved sectors.
  for (uint32_t sector = 1; sector < c.reserved; ++sector) {
    // Sector 1 and sectors 6 and 7 keep the mkfs.fat content, since for FAT32 the formatter writes
    // them itself.
    if (sector == 1 || sector == 6 || sector == 7) continue;
    const Bytes stage = PatternBytes(512, sector);
    std::copy(stage.begin(), stage.end(), data.PartitionBootCodeExtended.begin() + (sector - 1) * 512);
  }

  const std::string target = dir.File("target.img");
  // The target is twice the source's size, so the restored volume is larger than the source.
  SparseImageCreate(target, 2 * o.VolumeBytes);
  TDiskFormatWorks works;
  // Byte 450 of the MBR is the type of partition entry 0, so the target gets the source's type.
  TargetPrepare(works, target, data.MBRBase[450], data);

  const Bytes boot = FileRangeRead(target, 63 * 512, 512);
  // The extended boot record starts at 38 in FAT16 and 66 in FAT32. The serial follows at +1 and
  // the 11-byte label at +5.
  const size_t record = c.fatBits == 16 ? 38 : 66;
  EXPECT_EQ(platform::Le16(boot.data() + 14), c.reserved);
  EXPECT_EQ(platform::Le32(boot.data() + record + 1), 0x1A2B3C4Du);
  EXPECT_EQ(Slice(boot, 0, 3), Slice(data.PartitionBootCodeFirst, 0, 3));
  Bytes label = Text(c.label);
  label.resize(11, ' ');
  // A source without a label carries "NO NAME" padded to 11 bytes in its boot sector.
  if (label == Bytes(11, ' ')) label = Text("NO NAME    ");
  EXPECT_EQ(Slice(boot, record + 5, record + 16), label);
  for (uint32_t sector = 2; sector < c.reserved; ++sector) {
    if (sector == 6 || sector == 7) continue;
    EXPECT_EQ(FileRangeRead(target, (63 + sector) * 512, 512),
              Slice(data.PartitionBootCodeExtended, (sector - 1) * 512, sector * 512))
        << sector;
  }
  if (c.fatBits == 32) {
    // The FAT32 backup boot sector at sector 6 must equal the new boot sector.
    EXPECT_EQ(FileRangeRead(target, (63 + 6) * 512, 512), boot);
  }

  const std::string volume = dir.File("volume.img");
  // Sector count of partition entry 0, read from the target's MBR.
  const int64_t sectors = platform::Le32(FileRangeRead(target, 0, 512).data() + 458);
  SparseRangeCopy(target, 63 * 512, sectors * 512, volume);
  int status = 0;
  const std::string fsck = CommandRun("fsck.fat -n " + volume, status);
  EXPECT_EQ(status, 0) << fsck;
  const std::string blkid = CommandRun("blkid -p -o export " + volume, status);
  // blkid prints the 32-bit serial as two 16-bit hex halves, so 0x1A2B3C4D becomes 1A2B-3C4D.
  EXPECT_NE(blkid.find("UUID=1A2B-3C4D\n"), std::string::npos) << blkid;
  const std::string labelLine = std::string("\nLABEL=") + c.label + "\n";
  // A LABEL line must appear exactly when the source has a label.
  EXPECT_EQ(blkid.find(labelLine) != std::string::npos, *c.label != '\0') << blkid;
  // The label entry is the root folder's own, not a file.
  const std::string listing = CommandRun("MTOOLS_SKIP_CHECK=1 mdir -i " + volume + " ::/", status);
  const std::string volumeLine =
      *c.label != '\0' ? std::string("Volume in drive : is ") + c.label : "Volume in drive : has no label";
  EXPECT_NE(listing.find(volumeLine), std::string::npos) << listing;
  EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Sources, VolumeIdentityTest,
                         testing::Values(IdentityCase{16, 4, "LIVE_2026"}, IdentityCase{16, 1, ""},
                                         IdentityCase{32, 32, "LIVE_2026"}, IdentityCase{32, 40, "RESCUE"}),
                         [](const testing::TestParamInfo<IdentityCase>& test) {
                           // Produces names such as "Fat16Reserved1Unlabelled" or
                           // "Fat32Reserved40Labelled".
                           return "Fat" + std::to_string(test.param.fatBits) + "Reserved" +
                                  std::to_string(test.param.reserved) +
                                  (*test.param.label ? "Labelled" : "Unlabelled");
                         });

}  // namespace

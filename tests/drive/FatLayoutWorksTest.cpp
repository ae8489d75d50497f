// The layout of new FAT volumes without a drive: the cluster size at the limits of the cluster counts, the
// size of the tables, the fit of the content, and empty volumes built straight from the layout's sectors,
// read back by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <cstdio>

#include "drive/DriveTestSupport.h"
#include "drive/FatLayoutWorks.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + from, bytes.begin() + to);
}

std::array<char, 11> Label(const std::string& text) {
  std::array<char, 11> label;
  label.fill(' ');
  std::copy(text.begin(), text.end(), label.begin());
  return label;
}

// The volume as a file of its own, with the layout's writes made in their order.
std::string VolumeFileWrite(const testsupport::TempDir& dir, const TFatVolumeParameters& volume,
                            const Bytes& bootSector, const Bytes& reservedSectors) {
  const std::string path = dir.File("volume.img");
  SparseImageCreate(path, int64_t(volume.PartitionSectors) * 512);
  const TFatVolumeImage image = TFatLayoutWorks::VolumeImageBuild(volume, bootSector, reservedSectors);
  for (const TFatSectorWrite& write : image.Writes) FileRangeWrite(path, write.Sector * 512, *write.Bytes);
  return path;
}

TFatVolumeParameters Volume(bool fat32, uint32_t partitionSectors, uint8_t sectorsPerCluster,
                            uint16_t reservedSectors) {
  TFatVolumeParameters volume;
  volume.FAT32 = fat32;
  volume.BytesPerSector = 512;
  volume.SectorsPerTrack = 63;
  volume.Heads = 255;
  volume.FirstSector = 63;
  volume.PartitionSectors = partitionSectors;
  volume.SectorsPerCluster = sectorsPerCluster;
  volume.ReservedSectors = reservedSectors;
  return volume;
}

TEST(FatLayoutWorksTest, TableSizes) {
  struct Row {
    bool fat32;
    uint32_t partition, cluster, reserved, expected;
  };
  for (const Row& row : {
           Row{false, 1000000, 16, 1, 245},
           Row{false, 0, 4, 1, 1},  // a partition smaller than its reserved sectors
           Row{true, 15000000, 8, 32, 14621},
           // (P - 32) * 4 / 520 is 0.5 and 1.5: halves go to the even neighbour.
           Row{true, 32 + 65, 1, 32, 1},
           Row{true, 32 + 195, 1, 32, 3},
           Row{true, 10, 1, 32, 1},
       }) {
    const uint32_t sectors =
        row.fat32 ? TFatLayoutWorks::FAT32SectorsPerFATCalc(row.partition, row.cluster, 512, row.reserved)
                  : TFatLayoutWorks::FAT16SectorsPerFATCalc(row.partition, row.cluster, 512, row.reserved);
    EXPECT_EQ(sectors, row.expected) << row.fat32 << " " << row.partition;
  }
}

TEST(FatLayoutWorksTest, ReservedSectorsKeepTheSourcesAndTheMinimum) {
  EXPECT_EQ(TFatLayoutWorks::ReservedSectorsChoose(false, {}), 1);
  EXPECT_EQ(TFatLayoutWorks::ReservedSectorsChoose(false, Bytes(3 * 512)), 4);
  EXPECT_EQ(TFatLayoutWorks::ReservedSectorsChoose(true, {}), 32);
  EXPECT_EQ(TFatLayoutWorks::ReservedSectorsChoose(true, Bytes(31 * 512)), 32);
  EXPECT_EQ(TFatLayoutWorks::ReservedSectorsChoose(true, Bytes(39 * 512)), 40);
}

// One sector either side of the limits of the cluster counts: fsck.fat, which tells FAT12, FAT16 and FAT32
// apart by the count alone, accepts each volume as the file system it claims to be.
struct LimitCase {
  const char* name;
  bool fat32;
  uint32_t partition;
  uint32_t driveMiB;
  uint8_t expected;  // 0: no cluster size makes a valid volume
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ClusterCountLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(ClusterCountLimitTest, TheChosenSizeMakesTheFileSystemItClaims) {
  const LimitCase& c = GetParam();
  const uint16_t reserved = c.fat32 ? 32 : 1;
  const uint8_t size =
      TFatLayoutWorks::SectorsPerClusterChoose(c.fat32, c.partition, 512, c.driveMiB, reserved);
  ASSERT_EQ(size, c.expected);
  if (size == 0) return;
  testsupport::TempDir dir;
  const std::string volume =
      VolumeFileWrite(dir, Volume(c.fat32, c.partition, size, reserved), Bytes(512, 0), {});
  int status = 0;
  const std::string fsck = CommandRun("fsck.fat -n -v " + volume, status);
  EXPECT_EQ(status, 0) << fsck;
  EXPECT_NE(fsck.find(c.fat32 ? "32 bit entries" : "16 bit entries"), std::string::npos) << fsck;
  const int64_t clusters = TFatLayoutWorks::ClusterCountCalc(c.fat32, c.partition, size, 512, reserved);
  EXPECT_NE(fsck.find(" " + std::to_string(clusters) + " data clusters"), std::string::npos) << fsck;
}

INSTANTIATE_TEST_SUITE_P(Limits, ClusterCountLimitTest,
                         testing::Values(LimitCase{"Fat16With65524Clusters", false, 4194144, 2048, 64},
                                         LimitCase{"Fat16OneClusterMoreDoubles", false, 4194145, 2048, 128},
                                         LimitCase{"Fat16With4085Clusters", false, 16407, 8, 4},
                                         LimitCase{"Fat16OneClusterLessHalves", false, 16406, 8, 2},
                                         LimitCase{"Fat32With65525Clusters", true, 525258, 600, 8},
                                         LimitCase{"Fat32OneClusterLessHalves", true, 525257, 600, 4},
                                         LimitCase{"Fat32SmallestVolume", true, 66583, 40, 1},
                                         LimitCase{"Fat32OneSectorLessIsNone", true, 66582, 40, 0}),
                         [](const testing::TestParamInfo<LimitCase>& test) { return test.param.name; });

// A FAT16 volume of 200,000 sectors on a 1 GiB drive: the table's 64-sector clusters give too few
// clusters, so 32 is the table's size; 16, 8 and 4 are valid below it.
TEST(FatLayoutWorksTest, TheContentFitsInTheLargestClustersThatHoldIt) {
  struct Row {
    const char* name;
    int64_t files;        // files of one byte, each taking a cluster
    int64_t rootEntries;  // of the root folder, the label's not counted
    bool labelled;
    uint8_t sourceCluster;
    uint8_t expected;
    bool rootFolderFull;
  };
  const uint32_t partition = 200000;
  const int64_t at32 = TFatLayoutWorks::ClusterCountCalc(false, partition, 32, 512, 1);
  const int64_t at16 = TFatLayoutWorks::ClusterCountCalc(false, partition, 16, 512, 1);
  for (const Row& row : {
           Row{"fits the table's size", at32, 0, false, 4, 32, false},
           Row{"one file more takes the next smaller size", at32 + 1, 0, false, 4, 16, false},
           Row{"not below the source's own size", at32 + 1, 0, false, 32, 0, false},
           Row{"a source without a valid size goes down to 1", at16 + 1, 0, false, 3, 8, false},
           Row{"512 root entries fill the root folder", 0, 512, false, 4, 32, false},
           Row{"the label takes a root entry too", 0, 512, true, 4, 0, true},
       }) {
    SCOPED_TRACE(row.name);
    TFatVolumeParameters volume = Volume(false, partition, 0, 1);
    volume.DriveMiB = 1024;
    if (row.labelled) volume.Identity.VolumeLabel = Label("LIVE_2026");
    Bytes source(512, 0);
    source[13] = row.sourceCluster;
    TVolumeContent content;
    content.FileSizes.assign(static_cast<size_t>(row.files), 1);
    content.RootEntries = row.rootEntries;
    const TClusterSizeFit fit = TFatLayoutWorks::ClusterSizeFit(volume, source, content);
    EXPECT_EQ(fit.SectorsPerCluster, row.expected);
    EXPECT_EQ(fit.RootFolderFull, row.rootFolderFull);
    EXPECT_EQ(fit.RootEntries, row.rootEntries + (row.labelled ? 1 : 0));
    if (row.expected == 0 && !row.rootFolderFull) {
      EXPECT_EQ(fit.NeededBytes, (at32 + 1) * 32 * 512);
      EXPECT_EQ(fit.FreeBytes, at32 * 32 * 512);
    }
  }
}

// Empty volumes built from the layout alone, read by mtools' minfo field by field, checked by fsck.fat and
// listed by mdir; among them volumes of later partitions, as on a drive of several.
struct ImageCase {
  const char* name;
  bool fat32;
  uint32_t firstSector;
  uint32_t partition;
  uint8_t cluster;
  uint32_t reservedSectors;  // further reserved sectors the source keeps
  const char* label;         // empty: none
  bool serialKnown;
  uint8_t jump[3];  // the source's first bytes
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class VolumeImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(VolumeImageTest, MtoolsReadsEveryFieldAsLaidOut) {
  const ImageCase& c = GetParam();
  Bytes boot = PatternBytes(512, 7);
  std::copy(c.jump, c.jump + 3, boot.begin());
  const Bytes reserved = PatternBytes(c.reservedSectors * size_t(512), 8);
  TFatVolumeParameters v;
  v.FAT32 = c.fat32;
  v.BytesPerSector = 512;
  v.SectorsPerTrack = 32;
  v.Heads = 64;
  v.FirstSector = c.firstSector;
  v.PartitionSectors = c.partition;
  v.SectorsPerCluster = c.cluster;
  v.ReservedSectors = TFatLayoutWorks::ReservedSectorsChoose(c.fat32, reserved);
  if (*c.label != '\0') v.Identity.VolumeLabel = Label(c.label);
  v.Identity.SerialNumberKnown = c.serialKnown;
  v.Identity.SerialNumber = 0x1A2B3C4D;
  v.NewSerialNumber = 0xCAFEF00D;
  v.MadeAt.Date = 0x5A21;
  v.MadeAt.Time = 0x7BCD;
  testsupport::TempDir dir;
  const std::string volume = VolumeFileWrite(dir, v, boot, reserved);

  const uint32_t perFAT =
      c.fat32 ? TFatLayoutWorks::FAT32SectorsPerFATCalc(c.partition, c.cluster, 512, v.ReservedSectors)
              : TFatLayoutWorks::FAT16SectorsPerFATCalc(c.partition, c.cluster, 512, v.ReservedSectors);
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08X", c.serialKnown ? 0x1A2B3C4Du : 0xCAFEF00Du);
  std::vector<std::string> fields = {
      "banner:\"KESTROVA\"",
      "sector size: 512 bytes",
      "cluster size: " + std::to_string(c.cluster) + " sectors",
      "reserved (boot) sectors: " + std::to_string(v.ReservedSectors),
      "fats: 2",
      std::string("max available root directory slots: ") + (c.fat32 ? "0" : "512"),
      "small size: 0 sectors",
      "media descriptor byte: 0xf8",
      "sectors per fat: " + std::to_string(c.fat32 ? 0 : perFAT),
      "sectors per track: 32",
      "heads: 64",
      "hidden sectors: " + std::to_string(c.firstSector),
      "big size: " + std::to_string(c.partition) + " sectors",
      "physical drive id: 0x80",
      "reserved=0x0",
      "dos4=0x29",
      std::string("serial number: ") + serial,
      "disk label=\"" + std::string(v.Identity.VolumeLabel.begin(), v.Identity.VolumeLabel.end()) + "\"",
      std::string("disk type=\"") + (c.fat32 ? "FAT32" : "FAT16") + "   \""};
  if (c.fat32) {
    fields.insert(fields.end(), {"Big fatlen=" + std::to_string(perFAT), "Extended flags=0x0000",
                                 "FS version=0x0000", "rootCluster=2", "infoSector location=1",
                                 "backup boot sector=6", "signature=0x41615252", "last allocated cluster=2"});
  }
  int status = 0;
  const std::string info = CommandRun("MTOOLS_SKIP_CHECK=1 minfo -i " + volume + " ::", status);
  ASSERT_EQ(status, 0) << info;
  for (const std::string& field : fields)
    EXPECT_NE(info.find(field + "\n"), std::string::npos) << field << "\n" << info;
  // A free cluster count not known is not shown.
  EXPECT_EQ(info.find("free clusters="), std::string::npos) << info;

  const std::string fsck = CommandRun("fsck.fat -n -v " + volume, status);
  EXPECT_EQ(status, 0) << fsck;
  const std::string listing = CommandRun("MTOOLS_SKIP_CHECK=1 mdir -i " + volume + " ::/", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find(*c.label != '\0' ? std::string("Volume in drive : is ") + c.label
                                          : std::string("Volume in drive : has no label")),
            std::string::npos)
      << listing;

  // What no reader shows: the jump (the source's own where it has one), the boot code behind the extended
  // boot record, and the time of the label entry.
  const Bytes written = FileRangeRead(volume, 0, 512);
  const bool ownJump = (c.jump[0] == 0xEB && c.jump[2] == 0x90) || c.jump[0] == 0xE9;
  const Bytes standard = {0xEB, uint8_t(c.fat32 ? 0x58 : 0x3C), 0x90};
  EXPECT_EQ(Slice(written, 0, 3), ownJump ? Slice(boot, 0, 3) : standard);
  const size_t code = c.fat32 ? 90 : 62;
  EXPECT_EQ(Slice(written, code, 510), Slice(boot, code, 510));
  if (*c.label != '\0') {
    const int64_t rootSector = v.ReservedSectors + 2 * int64_t(perFAT);
    const Bytes entry = FileRangeRead(volume, rootSector * 512, 32);
    EXPECT_EQ(Slice(entry, 22, 26), (Bytes{0xCD, 0x7B, 0x21, 0x5A}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeImageTest,
    testing::Values(
        ImageCase{"Fat16Labelled", false, 63, 1000000, 16, 0, "LIVE_2026", true, {0, 0, 0}},
        ImageCase{
            "Fat16LaterPartitionSyslinuxJump", false, 2048, 262144, 8, 3, "", false, {0xEB, 0x58, 0x90}},
        ImageCase{"Fat32Labelled", true, 63, 300000, 1, 31, "RESCUE", true, {0, 0, 0}},
        ImageCase{
            "Fat32LaterPartitionNearJump", true, 1000000, 1100000, 8, 39, "", false, {0xE9, 0x12, 0x34}}),
    [](const testing::TestParamInfo<ImageCase>& test) { return test.param.name; });

}  // namespace

// The partitioning collection on source drives made with mkfs.fat behind a partition table: what a backup
// reads from the disk, the stream it writes, and the stream read back for a restore.
#include <gtest/gtest.h>

#include <memory>

#include "collections/CollectionTestSupport.h"
#include "container/StreamIOContainerClass.h"
#include "drive/DriveTestSupport.h"
#include "drive/MBRCollection.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

struct SourceCase {
  const char* name;
  uint32_t firstSector;
  uint8_t type;
  // The count handed to mkfs.fat -R; it includes the boot sector.
  uint32_t reservedSectors;
};

// Lets gtest show the case's name in failure messages.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

// A 64 MiB source drive: boot code, a gap of filler sectors, and a file system made by mkfs.fat.
struct SourceDrive {
  std::string image;
  // 64 MiB in 512-byte sectors, which is 131072.
  int64_t sectors = 64 * MiB / 512;
  uint32_t firstSector = 0;
  Bytes mbr;
  // Filler between the MBR and the partition, firstSector - 1 sectors long.
  Bytes gap;

  Bytes Sectors(int64_t first, int64_t count) const { return FileRangeRead(image, first * 512, count * 512); }
};

SourceDrive SourceCreate(const std::string& image, const SourceCase& c) {
  SourceDrive source;
  source.image = image;
  source.firstSector = c.firstSector;
  SparseImageCreate(image, source.sectors * 512);
  const int64_t count = source.sectors - c.firstSector;
  const bool fat32 = c.type == 0x0B || c.type == 0x0C;
  int status = 0;
  // -a turns off alignment so the layout follows -R. --offset places the file system firstSector
  // sectors into the image, and -h records them as hidden sectors. The size is given in 1 KiB
  // blocks, hence count / 2: (131072 - 63) / 2 = 65504 for a partition at 63.
  const std::string output =
      CommandRun("mkfs.fat -a -F " + std::string(fat32 ? "32 -s 1" : "16") + " -R " +
                     std::to_string(c.reservedSectors) + " --offset=" + std::to_string(c.firstSector) +
                     " -h " + std::to_string(c.firstSector) + " " + image + " " + std::to_string(count / 2),
                 status);
  EXPECT_EQ(status, 0) << output;
  source.mbr = MasterBootRecordWith(c.type, c.firstSector, static_cast<uint32_t>(count), 21);
  // Gives 62 sectors of filler for a partition at 63 and 2047 for one at 2048.
  source.gap = PatternBytes((c.firstSector - 1) * size_t(512), 22);
  FileRangeWrite(image, 0, source.mbr);
  FileRangeWrite(image, 512, source.gap);
  return source;
}

// The collection as the transfer job configures it: stream 213 of a scrambled container.
class Collection {
 public:
  explicit Collection(const std::string& folder) : folder_(folder) {}
  // The collection holds the container's raw pointer, so it is destroyed before the container is
  // closed.
  ~Collection() {
    collection.reset();
    if (container) container->Close();
  }

  // Each open makes a fresh container and collection on the same image.qimg, so a later Open reads
  // what an earlier Close wrote.
  bool Open(bool readOnly, uint32_t& code) {
    container = collectiontest::ContainerOpen(folder_ + "/image.qimg", true, readOnly);
    collection = std::make_unique<TMBRCollectionClass>();
    collection->SetCollectionFileFolder(".\\Out\\");
    collection->SetCollectionFileName("MBR.collection");
    collection->SetOutputTo(2);
    // This is the same collection number the stored stream header carries at bytes 72-75.
    collection->SetStreamIOIOID(213);
    collection->SetStreamIOIOName("PartitioningCollection.bin");
    collection->SetStreamIOContainer(container.get());
    collection->SetModeReadOnly(readOnly);
    return collection->CollectionOpen(code);
  }

  // Closes and drops the collection before the container, for the same reason as the destructor.
  void Close() {
    uint32_t code = 0;
    EXPECT_TRUE(collection->CollectionClose(code));
    collection.reset();
    container->Close();
    container.reset();
  }

  std::unique_ptr<TStreamIOContainer> container;
  std::unique_ptr<TMBRCollectionClass> collection;

 private:
  std::string folder_;
};

// BackupFSBC runs only if BackupMBR succeeds, HandleClose runs either way, and the result is true
// only if both backups succeeded.
bool Backup(TMBRCollectionClass& collection, const std::string& drive) {
  uint32_t code = 0;
  collection.SetPhysicalDrivePath(drive);
  if (!collection.HandleOpen(code)) return false;
  const bool ok = collection.BackupMBR(code) && collection.BackupFSBC(code);
  collection.HandleClose(code);
  return ok;
}

class SourceBackupTest : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceBackupTest, BootDataIsReadWrittenAndReadBack) {
  const SourceCase& c = GetParam();
  testsupport::TempDir dir;
  const SourceDrive source = SourceCreate(dir.File("source.img"), c);

  Collection backup(dir.Path());
  uint32_t code = 99;
  ASSERT_TRUE(backup.Open(false, code));
  ASSERT_TRUE(Backup(*backup.collection, source.image));
  TPartitionTable table;
  ASSERT_TRUE(backup.collection->PartitionTableRecordGet(table));
  EXPECT_EQ(table[0].PartitionType, c.type);
  EXPECT_EQ(table[0].LBAOfFirstSector, c.firstSector);
  // The partition spans from its first sector to the end of the 64 MiB drive.
  EXPECT_EQ(table[0].NumberOfBlockesInPartition, source.sectors - c.firstSector);
  TBootCodesExport read;
  ASSERT_TRUE(backup.collection->BootCodesGet(read));
  EXPECT_EQ(read.MBRBase, source.mbr);
  EXPECT_EQ(read.MBRExtended, source.gap);
  EXPECT_EQ(read.PartitionBootCodeFirst, source.Sectors(c.firstSector, 1));
  // No sectors for FAT16 with one reserved sector, and 31 for FAT32 with 32.
  EXPECT_EQ(read.PartitionBootCodeExtended, source.Sectors(c.firstSector + 1, c.reservedSectors - 1));
  backup.Close();

  Collection restore(dir.Path());
  // The read-only open takes the boot data back out of stream 213 of the container that the backup
  // closed.
  ASSERT_TRUE(restore.Open(true, code));
  TBootCodesExport stored;
  ASSERT_TRUE(restore.collection->BootCodesGet(stored));
  EXPECT_EQ(stored.MBRBase, read.MBRBase);
  EXPECT_EQ(stored.MBRExtended, read.MBRExtended);
  EXPECT_EQ(stored.PartitionBootCodeFirst, read.PartitionBootCodeFirst);
  EXPECT_EQ(stored.PartitionBootCodeExtended, read.PartitionBootCodeExtended);
  ASSERT_TRUE(restore.collection->PartitionTableRecordGet(table));
  EXPECT_EQ(table[0].LBAOfFirstSector, c.firstSector);
  restore.Close();
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceBackupTest,
                         testing::Values(SourceCase{"Fat16At63", 63, 0x0E, 1},
                                         SourceCase{"Fat32At2048", 2048, 0x0C, 32}),
                         [](const testing::TestParamInfo<SourceCase>& test) {
                           return std::string(test.param.name);
                         });

TEST(MBRCollectionTest, CloseReportsDataThatCouldNotBeWritten) {
  testsupport::TempDir dir;
  const SourceDrive source = SourceCreate(dir.File("source.img"), SourceCase{"", 63, 0x06, 1});
  Collection backup(dir.Path());
  uint32_t code = 99;
  ASSERT_TRUE(backup.Open(false, code));
  ASSERT_TRUE(Backup(*backup.collection, source.image));
  backup.Close();

  // A collection that writes into a container opened for reading only.
  Collection misconfigured(dir.Path());
  // Opened read-only and then switched to writing, so Close must try to write and fail. It must
  // report code 1 and the container's reason, and still leave the collection closed.
  ASSERT_TRUE(misconfigured.Open(true, code));
  misconfigured.collection->SetModeReadOnly(false);
  EXPECT_FALSE(misconfigured.collection->CollectionClose(code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(misconfigured.collection->LastErrorText(), "Can't write to Container - read only mode is ON");
  EXPECT_FALSE(misconfigured.collection->CollectionIsOpen());
}

// The boot data of a real source restored onto a target: the new volume carries the source's boot code.
TEST(MBRCollectionTest, RestoredTargetKeepsTheSourceBootCode) {
  testsupport::TempDir dir;
  const SourceDrive source = SourceCreate(dir.File("source.img"), SourceCase{"", 2048, 0x0C, 32});
  TMBRCollectionClass collection;
  ASSERT_TRUE(Backup(collection, source.image));
  TBootCodesExport codes;
  ASSERT_TRUE(collection.BootCodesGet(codes));
  // The four arrays in order: MBRBase, MBRExtended, PartitionBootCodeFirst,
  // PartitionBootCodeExtended.
  const BootData data{codes.MBRBase, codes.MBRExtended, codes.PartitionBootCodeFirst,
                      codes.PartitionBootCodeExtended};

  const std::string target = dir.File("target.img");
  // At 300 MiB the drive is large enough to take a FAT32 volume; the new partition starts at 2048,
  // like the source's.
  SparseImageCreate(target, 300 * MiB);
  TDiskFormatWorks works;
  TargetPrepare(works, target, 0x0C, data);

  const Bytes volumeStart = FileRangeRead(target, 2048 * 512, 32 * 512);
  const Bytes sourceStart = source.Sectors(2048, 32);
  auto range = [](const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
  };
  // Only bytes 0-445 must match, the boot code ahead of the partition table; the table itself is
  // written for the target.
  EXPECT_EQ(range(FileRangeRead(target, 0, 512), 0, 446), range(source.mbr, 0, 446));
  EXPECT_EQ(FileRangeRead(target, 512, source.gap.size()), source.gap);
  // Bytes 90-509 hold the code after the FAT32 header; the header itself describes the new volume.
  EXPECT_EQ(range(volumeStart, 90, 510), range(sourceStart, 90, 510));
  // Reserved sectors 2-5 and 8-31 are kept from the source, while sectors 1, 6 and 7 are written
  // by the formatter.
  EXPECT_EQ(range(volumeStart, 2 * 512, 6 * 512), range(sourceStart, 2 * 512, 6 * 512));
  EXPECT_EQ(range(volumeStart, 8 * 512, 32 * 512), range(sourceStart, 8 * 512, 32 * 512));
  int status = 0;
  const std::string listing =
      CommandRun("mdir -i " + target + "@@" + std::to_string(2048 * 512) + " ::/", status);
  EXPECT_EQ(status, 0) << listing;
}

struct DamagedCase {
  const char* name;
  void (*damage)(Bytes& mbr);
  bool accepted;
  size_t extendedSectors;
};

// The base MBR has a type 0x06 partition at sector 63 with 30000 sectors, on a 16 MiB disk of
// 32768 sectors. Each case damages one part of it.
TEST(MBRCollectionTest, MasterBootRecordChecks) {
  const DamagedCase cases[] = {
      {"half signature", [](Bytes& mbr) { mbr[511] = 0; }, true, 62},
      {"no signature", [](Bytes& mbr) { mbr[510] = mbr[511] = 0; }, false, 0},
      {"no first partition", [](Bytes& mbr) { std::fill(mbr.begin() + 446, mbr.begin() + 462, 0); }, false,
       0},
      {"partition at sector 1", [](Bytes& mbr) { mbr[454] = 1; }, false, 0},
      // A start past the end of the 16 MiB disk, last sector or far beyond: no boot data can be read for it.
      {"partition past the disk", [](Bytes& mbr) { mbr[455] = 0x80; }, false, 0},
      {"partition far past the disk", [](Bytes& mbr) { mbr[457] = 0xF0; }, false, 0},
      {"partition at the last sector", [](Bytes& mbr) { mbr[454] = 0xFF, mbr[455] = 0x7F; }, true, 32766},
      // Without a first sector the start address (cylinder 0, head 1, sector 1) gives sector 63.
      {"start from address",
       [](Bytes& mbr) {
         // Clearing the LBA start means the start must come from the CHS address.
         std::fill(mbr.begin() + 454, mbr.begin() + 458, 0);
         // Bytes 447-449 give head 1, sector 1, cylinder 0; byte 451 is the end head, 0xFE = 254.
         mbr[447] = 1, mbr[448] = 1, mbr[449] = 0, mbr[451] = 0xFE;
       },
       true, 62},
  };
  // The LBA start is little-endian at bytes 454-457. Setting byte 455 to 0x80 gives 63 + 0x80 *
  // 256 = 32831, past the last sector, 32767. Bytes 0xFF and 0x7F give exactly 32767, leaving
  // 32766 filler sectors in front of it.
  for (const DamagedCase& c : cases) {
    testsupport::TempDir dir;
    const std::string image = dir.File("disk.img");
    SparseImageCreate(image, 16 * MiB);
    Bytes mbr = MasterBootRecordWith(0x06, 63, 30000);
    c.damage(mbr);
    FileRangeWrite(image, 0, mbr);
    TMBRCollectionClass collection;
    collection.SetPhysicalDrivePath(image);
    uint32_t code = 0;
    ASSERT_TRUE(collection.HandleOpen(code));
    EXPECT_EQ(collection.BackupMBR(code), c.accepted) << c.name;
    // Accepted and refused MBRs alike report code 1.
    EXPECT_EQ(code, 1u);
    collection.HandleClose(code);
    TBootCodesExport codes;
    // BootCodesGet succeeds even after a refusal. A refused MBR leaves no filler, while an
    // accepted one reads sectors 1 up to the partition's start, 62 for a start at 63.
    EXPECT_TRUE(collection.BootCodesGet(codes));
    EXPECT_EQ(codes.MBRExtended.size(), c.extendedSectors * 512) << c.name;
  }
}

// A stream written by a backup to a plain file, then damaged.
class StoredStream : public testing::Test {
 protected:
  // Backs up the FAT16 source at 63 into a plain collection file, with no container.
  void SetUp() override {
    source = SourceCreate(dir.File("source.img"), SourceCase{"", 63, 0x06, 1});
    collection.SetCollectionFileFolder(dir.Path() + "/");
    collection.SetCollectionFileName("MBR.collection");
    uint32_t code = 99;
    ASSERT_TRUE(collection.CollectionOpen(code));
    ASSERT_TRUE(Backup(collection, source.image));
    ASSERT_TRUE(collection.CollectionClose(code));
    path = dir.File("MBR.collection");
    // A 108-byte header, then the four arrays: 512 bytes of MBR, 62 * 512 of filler, 512 of boot
    // sector, and nothing for the reserved sectors. That makes 32876 bytes in all.
    stream = FileRangeRead(path, 0, 108 + 512 + 62 * 512 + 512);
  }

  // Reason receives the open's LastErrorText.
  bool OpenDamaged(const std::function<void(Bytes&)>& damage, uint32_t& code, std::string& reason) {
    Bytes damaged = stream;
    damage(damaged);
    // Truncates the file first, so a shortened stream leaves no old tail behind it.
    SparseImageCreate(path, 0);
    FileRangeWrite(path, 0, damaged);
    TMBRCollectionClass restore;
    restore.SetCollectionFileFolder(dir.Path() + "/");
    restore.SetCollectionFileName("MBR.collection");
    restore.SetModeReadOnly(true);
    code = 99;
    const bool opened = restore.CollectionOpen(code);
    // Read before closing, so that it is the open's reason.
    reason = restore.LastErrorText();
    if (opened) {
      EXPECT_TRUE(restore.CollectionClose(code));
    }
    return opened;
  }

  testsupport::TempDir dir;
  SourceDrive source;
  TMBRCollectionClass collection;
  std::string path;
  Bytes stream;
};

TEST_F(StoredStream, LayoutOfTheStream) {
  // Bytes 64-67 hold header version 0, 68-71 structure version 0, and 72-75 the collection number
  // 213, each 32-bit little-endian.
  EXPECT_EQ(Bytes(stream.begin() + 64, stream.begin() + 76), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 213, 0, 0, 0}));
  // Four 64-bit little-endian lengths: 0x200 = 512, 0x7C00 = 31744 = 62 * 512, 512 and 0.
  const Bytes lengths = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0, 0, 0, 0, 0, 0,
                         0, 2, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(stream.begin() + 76, stream.begin() + 108), lengths);
  EXPECT_EQ(Bytes(stream.begin() + 108, stream.begin() + 620), source.mbr);
}

// The header's failures have codes of their own; a damaged rest of the stream fails with code 0, and only
// the reason says where the damage is.
TEST_F(StoredStream, DamagedHeadersAndLengthsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    uint32_t code;
    std::string reason;
  };
  // Cutting at 66 falls inside the header version and cutting at 70 inside the structure version.
  // Byte 83 is the top byte of array 1's length, so 0x10 makes 2^60 + 512. The arrays total 512 +
  // 31744 + 512 = 32768 bytes, and 32256 remain once array 1 is read. One byte off the end leaves
  // array 3 short, as array 4 is empty.
  const Case cases[] = {
      {"header version 1", [](Bytes& s) { s[64] = 1; }, 3, ""},
      {"collection 212", [](Bytes& s) { s[72] = 212; }, 7, ""},
      {"structure version 1", [](Bytes& s) { s[68] = 1; }, 6, ""},
      {"cut in the header version", [](Bytes& s) { s.resize(66); }, 2, ""},
      {"cut in the header", [](Bytes& s) { s.resize(70); }, 4, ""},
      {"cut in the lengths", [](Bytes& s) { s.resize(100); }, 0,
       "Partitioning collection: the array lengths are cut short"},
      {"cut in the data", [](Bytes& s) { s.resize(s.size() - 1); }, 0,
       "Partitioning collection: array 3 of 4 claims 512 bytes, 511 are left in the stream"},
      {"negative length", [](Bytes& s) { std::fill(s.begin() + 84, s.begin() + 92, 0xFF); }, 0,
       "Partitioning collection: array 2 of 4 claims -1 bytes, 32256 are left in the stream"},
      {"length beyond the stream", [](Bytes& s) { s[83] = 0x10; }, 0,
       "Partitioning collection: array 1 of 4 claims 1152921504606847488 bytes, 32768 are left in the "
       "stream"},
  };
  for (const Case& c : cases) {
    uint32_t code = 99;
    std::string reason;
    EXPECT_FALSE(OpenDamaged(c.damage, code, reason)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
  uint32_t code = 99;
  std::string reason = "not asked";
  // An undamaged stream opens, and its reason comes back empty rather than as the text passed in.
  EXPECT_TRUE(OpenDamaged([](Bytes&) {}, code, reason));
  EXPECT_EQ(reason, "");
}

TEST_F(StoredStream, ReadOnlyCloseWritesNothing) {
  uint32_t code = 99;
  TMBRCollectionClass restore;
  restore.SetCollectionFileFolder(dir.Path() + "/");
  restore.SetCollectionFileName("MBR.collection");
  restore.SetModeReadOnly(true);
  ASSERT_TRUE(restore.CollectionOpen(code));
  // A read-only collection refuses BackupMBR, and its close writes nothing, so the file stays byte
  // for byte the same.
  EXPECT_FALSE(restore.BackupMBR(code));
  ASSERT_TRUE(restore.CollectionClose(code));
  EXPECT_EQ(FileRangeRead(path, 0, stream.size()), stream);
}

TEST(MBRCollectionTest, EmptyCollectionHasNoPartitionTable) {
  testsupport::TempDir dir;
  TMBRCollectionClass collection;
  collection.SetCollectionFileFolder(dir.Path() + "/");
  collection.SetCollectionFileName("MBR.collection");
  collection.SetModeReadOnly(true);
  uint32_t code = 99;
  // The fresh folder has no collection file, yet a read-only open still succeeds.
  ASSERT_TRUE(collection.CollectionOpen(code));
  TPartitionTable table;
  table[0].PartitionType = 0x0C;
  // Returns false and clears the table, so the 0x0C preset becomes 0.
  EXPECT_FALSE(collection.PartitionTableRecordGet(table));
  EXPECT_EQ(table[0].PartitionType, 0);
  EXPECT_TRUE(collection.CollectionClose(code));
}

}  // namespace

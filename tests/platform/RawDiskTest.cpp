// Raw disk handles on image files: volume regions from the partition table, exclusive use, and handles
// that are gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/RawDisk.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// Makes an image of `size` bytes with `ftruncate`. When `sectorCount` is nonzero, it writes a
// classic MBR whose first partition entry has its start sector at offset 454 and its sector count
// at 458, plus the `55 AA` signature at 510. When `sectorCount` is zero, the image has no
// partition table at all. The `ASSERT`s only return early from this void helper.
void MakeImage(const std::string& path, int64_t size, uint32_t firstSector, uint32_t sectorCount) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  if (sectorCount != 0) {
    std::vector<uint8_t> mbr(512, 0);
    mbr[450] = 0x0C;
    platform::PutLe32(mbr.data() + 454, firstSector);
    platform::PutLe32(mbr.data() + 458, sectorCount);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_EQ(pwrite(fd, mbr.data(), mbr.size(), 0), 512);
  }
  close(fd);
}

// Reads the image file directly, past the raw layer, to check where the bytes of a volume write
// really landed.
std::string ReadAt(const std::string& path, int64_t offset, size_t size) {
  std::string bytes(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, bytes.data(), size, offset), static_cast<ssize_t>(size));
  close(fd);
  return bytes;
}

TEST(RawDiskTest, VolumeHandleCoversTheFirstPartition) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  // The partition covers sectors 2048 to 3047, so the volume handle reports 1000 × 512 = 512000
  // bytes.
  MakeImage(image, 16 << 20, 2048, 1000);
  const RawHandle volume = RawVolumeOpen(image, RawOpenMode::ReadWriteExclusive);
  ASSERT_NE(volume, RawHandleInvalid);
  int64_t length = 0;
  ASSERT_TRUE(RawLength(volume, length));
  EXPECT_EQ(length, 1000 * 512);

  const std::string data(1024, 'v');
  size_t done = 0;
  // At sector 998, the 1024-byte write fills exactly the last two sectors of the volume.
  ASSERT_TRUE(RawSetPosition(volume, 998 * 512));
  ASSERT_TRUE(RawWrite(volume, data.data(), data.size(), done));
  EXPECT_EQ(done, data.size());
  // The region ends at the partition's end: nothing of a write across it lands.
  EXPECT_FALSE(RawWrite(volume, data.data(), data.size(), done));
  EXPECT_EQ(RawLastError(), ENOSPC);
  // From sector 998, a 4096-byte read is clipped at the volume's end and returns only 1024 bytes.
  std::string back(4096, '\0');
  ASSERT_TRUE(RawSetPosition(volume, 998 * 512));
  ASSERT_TRUE(RawRead(volume, back.data(), back.size(), done));
  EXPECT_EQ(done, 1024u);
  EXPECT_TRUE(RawClose(volume));
  // Volume offsets are shifted by the partition start: (2048 + 998) × 512 in the image. The sector
  // just after the partition stays zero.
  EXPECT_EQ(ReadAt(image, (2048 + 998) * 512, 1024), data);
  EXPECT_EQ(ReadAt(image, (2048 + 1000) * 512, 512), std::string(512, '\0'));
}

TEST(RawDiskTest, DiskWithoutPartitionTableHasAnEmptyVolume) {
  testsupport::TempDir dir;
  const std::string image = dir.File("blank.img");
  MakeImage(image, 16 << 20, 0, 0);
  // With no partition table, the volume still opens, but with length 0.
  const RawHandle volume = RawVolumeOpen(image, RawOpenMode::ReadWriteExclusive);
  ASSERT_NE(volume, RawHandleInvalid);
  int64_t length = -1;
  ASSERT_TRUE(RawLength(volume, length));
  EXPECT_EQ(length, 0);
  RawClose(volume);
}

TEST(RawDiskTest, WritableHandlesAreExclusiveButDiskAndVolumeShare) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  MakeImage(image, 16 << 20, 63, 1000);
  // An exclusive volume handle and an exclusive disk handle coexist on one image. A second
  // exclusive disk open gets `EBUSY`, while a shared reader still opens.
  const RawHandle volume = RawVolumeOpen(image, RawOpenMode::ReadWriteExclusive);
  const RawHandle disk = RawDiskOpen(image, RawOpenMode::ReadWriteExclusive);
  ASSERT_NE(volume, RawHandleInvalid);
  ASSERT_NE(disk, RawHandleInvalid);
  EXPECT_EQ(RawDiskOpen(image, RawOpenMode::ReadWriteExclusive), RawHandleInvalid);
  EXPECT_EQ(RawLastError(), EBUSY);
  const RawHandle reader = RawDiskOpen(image, RawOpenMode::ReadShared);
  EXPECT_NE(reader, RawHandleInvalid);
  RawClose(reader);
  RawClose(volume);
  RawClose(disk);

  // Once every handle is closed, an exclusive open succeeds again.
  const RawHandle again = RawDiskOpen(image, RawOpenMode::ReadWriteExclusive);
  EXPECT_NE(again, RawHandleInvalid);
  RawClose(again);
}

TEST(RawDiskTest, ClosedHandlesRefuseEveryCall) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  MakeImage(image, 1 << 20, 0, 0);
  const RawHandle disk = RawDiskOpen(image, RawOpenMode::ReadWriteExclusive);
  // After the close, every call on the handle fails with `EBADF`. A second close returns false,
  // and `RawPath` gives an empty string.
  ASSERT_TRUE(RawClose(disk));
  size_t done = 0;
  char byte = 0;
  int64_t length = 0;
  EXPECT_FALSE(RawWrite(disk, &byte, 1, done));
  EXPECT_EQ(RawLastError(), EBADF);
  EXPECT_FALSE(RawLength(disk, length));
  EXPECT_FALSE(RawClose(disk));
  EXPECT_EQ(RawPath(disk), "");
}

}  // namespace

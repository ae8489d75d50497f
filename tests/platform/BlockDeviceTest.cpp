// The block devices every disk access goes through: what the real one leaves in the system's cache, its
// exclusive lock, and the opener that lets a test put its own device under one disk path.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/BlockDeviceOpener.h"
#include "platform/RawDisk.h"
#include "support/PageCache.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::CachedPages;

namespace {

constexpr BlockDeviceMode kReadWrite{BlockDeviceAccess::ReadWrite};
constexpr BlockDeviceMode kExclusive{BlockDeviceAccess::ReadWriteExclusive};

std::string Image(const testsupport::TempDir& dir, const std::string& name, size_t bytes) {
  const std::string path = dir.File(name);
  testsupport::WriteFileBytes(path, std::string(bytes, '\0'));
  return path;
}

TEST(BlockDeviceTest, AFlushLeavesNothingCachedAndUnbufferedReadsGoPastTheCache) {
  testsupport::TempDir dir;
  constexpr size_t kBytes = 4 << 20;
  const std::string path = Image(dir, "disk.img", kBytes);
  int error = 0;
  const std::shared_ptr<BlockDevice> device = BlockDeviceOpener::OpenDevice(path, kReadWrite, error);
  ASSERT_NE(device, nullptr) << error;
  const std::string bytes = testsupport::PatternBytes(kBytes, 9);
  size_t done = 0;
  ASSERT_EQ(device->WriteAt(0, bytes.data(), bytes.size(), done), 0);
  ASSERT_EQ(done, bytes.size());
  ASSERT_GT(CachedPages(path, kBytes), 0u);
  ASSERT_EQ(device->Flush(), 0);
  EXPECT_EQ(CachedPages(path, kBytes), 0u);

  const std::shared_ptr<BlockDevice> medium =
      BlockDeviceOpener::OpenDevice(path, BlockDeviceMode{BlockDeviceAccess::Read, true}, error);
  ASSERT_NE(medium, nullptr) << error;
  std::string back(kBytes, '\0');
  ASSERT_EQ(medium->ReadAt(0, back.data(), back.size(), done), 0);
  EXPECT_TRUE(back == bytes);
  EXPECT_EQ(CachedPages(path, kBytes), 0u);
}

TEST(BlockDeviceTest, TheExclusiveLockHoldsUntilItsOwnDescriptorCloses) {
  testsupport::TempDir dir;
  const std::string path = Image(dir, "disk.img", 1 << 20);
  int error = 0;
  std::shared_ptr<BlockDevice> holder = BlockDeviceOpener::OpenDevice(path, kExclusive, error);
  ASSERT_NE(holder, nullptr);
  // Another descriptor of the same file, opened and closed as the FAT driver does, lifts nothing.
  BlockDeviceOpener::OpenDevice(path, kReadWrite, error).reset();
  EXPECT_EQ(BlockDeviceOpener::OpenDevice(path, kExclusive, error), nullptr);
  EXPECT_EQ(error, EBUSY);
  holder.reset();
  EXPECT_NE(BlockDeviceOpener::OpenDevice(path, kExclusive, error), nullptr);
}

// Serves one disk from memory, to see which opens reach it.
class MemoryOpener : public BlockDeviceOpener {
 public:
  std::shared_ptr<BlockDevice> Open(const std::string&, const BlockDeviceMode&, int& error) override {
    ++opens;
    error = EROFS;
    return nullptr;
  }
  int opens = 0;
};

TEST(BlockDeviceTest, AnInstalledOpenerServesItsDiskUnderEverySpellingAndNoOther) {
  testsupport::TempDir dir;
  const std::string chosen = Image(dir, "chosen.img", 1 << 20);
  const std::string other = Image(dir, "other.img", 1 << 20);
  MemoryOpener opener;
  BlockDeviceOpener::Install(chosen, &opener);
  int error = 0;
  EXPECT_EQ(BlockDeviceOpener::OpenDevice(dir.Path() + "/./chosen.img", kReadWrite, error), nullptr);
  EXPECT_EQ(error, EROFS);
  // The raw-disk layer opens through it too.
  EXPECT_EQ(RawDiskOpen(chosen, RawOpenMode::ReadShared), RawHandleInvalid);
  EXPECT_EQ(RawLastError(), EROFS);
  EXPECT_EQ(opener.opens, 2);
  EXPECT_NE(BlockDeviceOpener::OpenDevice(other, kReadWrite, error), nullptr);
  BlockDeviceOpener::Install(chosen, nullptr);
  EXPECT_NE(BlockDeviceOpener::OpenDevice(chosen, kReadWrite, error), nullptr);
  EXPECT_EQ(opener.opens, 2);
}

}  // namespace

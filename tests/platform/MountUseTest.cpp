// Which mounts of a disk the kernel has and which of them a program uses, on a real mounted file system.
// Skipped where the machine gives no loop devices or mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/MountTable.h"
#include "platform/MountUse.h"
#include "platform/RawDisk.h"
#include "support/MountedDisk.h"
#include "support/TempDir.h"

namespace {

using testsupport::MountedDisk;
using testsupport::TempDir;

// One way for this program to use a file of the mounted file system: Start begins it and gives back what ends
// it.
struct Use {
  const char* what;
  bool inUse;
  std::function<std::function<void()>(const std::string& file)> start;
};

TEST(MountUse, AMountIsInUseWhileAProgramHoldsAFileOrFolderOfIt) {
  TempDir dir;
  MountedDisk disk(dir, 16ull << 20);
  if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
  const std::string file = disk.MountPoint() + "/file";
  testsupport::WriteFileBytes(file, std::string(8192, 'x'));

  const std::vector<platform::MountEntry> mounts = platform::RawDiskMounts(disk.Device());
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(platform::MountText(mounts.front()), disk.Text());
  // An image file is no block device: the kernel mounts nothing of it.
  EXPECT_TRUE(platform::RawDiskMounts(disk.Image()).empty());

  const Use uses[] = {
      {"nothing", false, [](const std::string&) { return [] {}; }},
      {"an open file", true,
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         return [fd] { close(fd); };
       }},
      {"a working folder", true,
       [](const std::string& path) {
         const std::filesystem::path before = std::filesystem::current_path();
         std::filesystem::current_path(std::filesystem::path(path).parent_path());
         return [before] { std::filesystem::current_path(before); };
       }},
      // A running program's own file: mapped, with no descriptor left open.
      {"a mapped file", true,
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         void* map = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
         close(fd);
         return [map] { munmap(map, 8192); };
       }},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.what);
    const std::function<void()> undo = use.start(file);
    const std::vector<platform::MountEntry> used = platform::MountsInUse(mounts);
    undo();
    EXPECT_EQ(used.size(), use.inUse ? 1u : 0u);
    if (!used.empty()) {
      EXPECT_EQ(platform::MountInUseText(used.front()),
                disk.Text() + " is in use by a program; close it and try again");
    }
  }
  EXPECT_TRUE(disk.Mounted());
}

}  // namespace

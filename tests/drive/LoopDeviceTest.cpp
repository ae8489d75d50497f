// The drive preparation on a real block device: a loop device over an image file. Skipped where the
// machine gives no loop devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "drive/DiscFreeRequest.h"
#include "drive/DriveTestSupport.h"
#include "platform/RawDisk.h"
#include "support/FatImageBuilder.h"
#include "support/LoopDevice.h"
#include "support/MountedDisk.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

class GiveUpPrompt : public TDiscFreeRequestForm {
 public:
  bool ShowModal() override {
    ++shown;
    return false;
  }
  int shown = 0;
};

using testsupport::LoopDevice;

// The kernel's view of the device's first partition, "start+size" in sectors; empty when it sees none.
std::string KernelPartition(const LoopDevice& Loop) {
  const std::string sysfs =
      "/sys/class/block/" + std::filesystem::path(Loop.Path()).filename().string() + "p1/";
  std::ifstream start(sysfs + "start");
  std::ifstream size(sysfs + "size");
  std::string first, count;
  if (!(start >> first) || !(size >> count)) return "";
  return first + "+" + count;
}

TEST(LoopDeviceTest, LockWriteAndReadThePartitionTableAgain) {
  testsupport::TempDir dir;
  const std::string image = dir.File("usb.img");
  SparseImageCreate(image, 200 * MiB);
  FileRangeWrite(image, 0, MasterBootRecordWith(0x06, 2048, 100000));
  LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
  const bool kernelReadsTables = KernelPartition(loop) == "2048+100000";

  const BootData data = SyntheticBootData(63, true);
  TDiskFormatWorks works;
  TargetPrepare(works, loop.Path(), 0x0C, data);
  EXPECT_EQ(works.PhisicalDiskInfoGet().TotalLength, 200 * MiB);
  EXPECT_EQ(works.PhisicalDiskInfoGet().Geometry.Heads, 255u);
  EXPECT_NE(works.PhisicalDiskInfoGet().Number, 0xFFFFFFFFu);

  const int64_t count = 200 * MiB / 512 - 63;
  if (kernelReadsTables) {
    EXPECT_EQ(KernelPartition(loop), "63+" + std::to_string(count));
  }
  const std::string volume = dir.File("volume.img");
  SparseRangeCopy(image, 63 * 512, count * 512, volume);
  int status = 0;
  const std::string fsck = CommandRun("fsck.fat -v -n " + volume, status);
  EXPECT_EQ(status, 0) << fsck;
  EXPECT_NE(fsck.find("32 bit entries"), std::string::npos) << fsck;
}

TEST(LoopDeviceTest, ADiskClaimedByAnotherProgramStaysBusy) {
  testsupport::TempDir dir;
  const std::string image = dir.File("usb.img");
  SparseImageCreate(image, 64 * MiB);
  const Bytes before = MasterBootRecordWith(0x06, 2048, 100000);
  FileRangeWrite(image, 0, before);
  LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
  // An exclusive claim, as a mount of one of its partitions holds it.
  const int claim = open(loop.Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  ASSERT_GE(claim, 0);

  GiveUpPrompt prompt;
  TDiskFormatWorks works;
  works.SetDiscFreeRequestForm(&prompt);
  EXPECT_THROW(TargetPrepare(works, loop.Path(), 0x0E, SyntheticBootData(63, false)),
               TDiskFormatBusyException);
  EXPECT_EQ(prompt.shown, 1);
  close(claim);
  EXPECT_EQ(FileRangeRead(image, 0, 512), before);
}

bool Mounted(const std::string& point) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    if (line.find(" " + point + " ") != std::string::npos) return true;
  }
  return false;
}

// Locking unmounts what the kernel mounted from the disk, unless it is in use.
TEST(LoopDeviceTest, LockUnmountsTheDiskUnlessItIsInUse) {
  testsupport::TempDir dir;
  const std::string image = dir.File("usb.img");
  SparseImageCreate(image, 16 * MiB);
  LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
  const std::string point = dir.File("mnt");
  int status = 0;
  const std::string output = CommandRun("mkfs.ext2 -q " + loop.Path() + " && mkdir " + point + " && mount " +
                                            loop.Path() + " " + point + " && touch " + point + "/busy",
                                        status);
  if (status != 0 || !Mounted(point)) GTEST_SKIP() << "cannot mount a file system here: " << output;

  const platform::RawHandle disk = platform::RawDiskOpen(loop.Path(), platform::RawOpenMode::ReadShared);
  ASSERT_NE(disk, platform::RawHandleInvalid);
  {
    std::ifstream open(point + "/busy");
    EXPECT_FALSE(platform::RawLock(disk));
    EXPECT_TRUE(Mounted(point));
  }
  EXPECT_TRUE(platform::RawLock(disk));
  EXPECT_FALSE(Mounted(point));
  platform::RawClose(disk);
  if (Mounted(point)) CommandRun("umount " + point, status);
}

// A drive is refused before anything of it is unmounted: one that cannot take the image, and one whose mount
// a program uses; a drive that takes the image has its mount let go and is written.
TEST(LoopDeviceTest, RefusalsComeBeforeTheDiskIsUnmounted) {
  struct Case {
    const char* what;
    uint8_t type;
    bool fileOpen;
    const char* refusal;  // empty: prepared
  };
  const Case cases[] = {
      {"too small for FAT32", 0x0C, false, "cannot hold a valid FAT32 volume"},
      {"a file open on the mount", 0x0E, true, " is in use by a program; close it and try again"},
      {"nothing in use", 0x0E, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::MountedDisk disk(dir, 16 * MiB);
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    testsupport::WriteFileBytes(disk.MountPoint() + "/file", "held");
    std::string refusal;
    {
      std::ifstream open(disk.MountPoint() + "/file");
      if (!c.fileOpen) open.close();
      TDiskFormatWorks works;
      GiveUpPrompt prompt;
      works.SetDiscFreeRequestForm(&prompt);
      try {
        TargetPrepare(works, disk.Device(), c.type, SyntheticBootData(63, false));
      } catch (const TDiskFormatException& e) {
        refusal = e.what();
      }
      EXPECT_EQ(prompt.shown, 0);
    }
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "");
      EXPECT_FALSE(disk.Mounted());
      EXPECT_EQ(FileRangeRead(disk.Image(), 510, 2), (Bytes{0x55, 0xAA}));
      continue;
    }
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    if (c.fileOpen) {
      EXPECT_EQ(refusal, disk.Text() + c.refusal);
    }
    EXPECT_TRUE(disk.Mounted());
    // Untouched: no partition table in the first sector, the file system's magic number in its superblock.
    EXPECT_EQ(FileRangeRead(disk.Image(), 0, 512), Bytes(512, 0));
    EXPECT_EQ(FileRangeRead(disk.Image(), 1080, 2), (Bytes{0x53, 0xEF}));
  }
}

TEST(LoopDeviceTest, AnImageThatBacksTheDiskIsRefused) {
  testsupport::TempDir dir;
  testsupport::FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  testsupport::FatImageBuilder source(dir.File("s.img"), o);
  source.AddFile("::/note.txt", "note");
  const std::string velloran = VELLORAN_BINARY_DIR "/velloran-cli ";
  const std::string image = dir.File("image.qimg");
  std::string output;
  ASSERT_EQ(
      testsupport::RunCommand(velloran + "backup " + source.ImagePath() + " " + image + " 2>&1", &output), 0)
      << output;
  struct Case {
    const char* command;
    std::string file;  // what the loop device reads and writes
    const char* refusal;
  };
  // The loop device stands first or second, as the source of a backup or the target of a restore.
  for (const Case& c : {Case{"backup", source.ImagePath(), "the image cannot be written over its own source"},
                        Case{"restore", image, "the image cannot be restored over itself"}}) {
    SCOPED_TRACE(c.command);
    const std::string before = testsupport::ReadFileBytes(c.file);
    LoopDevice loop(c.file);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    const std::string arguments = std::string(c.command) == "backup" ? loop.Path() + " " + c.file
                                                                     : c.file + " " + loop.Path() + " --yes";
    EXPECT_EQ(testsupport::RunCommand(velloran + c.command + " " + arguments + " 2>&1", &output), 2);
    EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
    EXPECT_EQ(testsupport::ReadFileBytes(c.file), before);
  }
}

}  // namespace

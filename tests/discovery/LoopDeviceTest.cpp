// A disk image attached to a loop device is a disk of the machine like any other: discovery finds it in
// the real sysfs with its partition and volume. Needs the rights to attach loop devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "discovery/DriveInformationClass.h"
#include "platform/VolumeTable.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::EnvScope;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// A loop device attached to an image for the time of a test.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    std::string output;
    if (RunCommand("losetup -f --show -P " + ShellQuote(image) + " 2>/dev/null", &output) == 0) {
      path_ = output.substr(0, output.find('\n'));
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) RunCommand("losetup -d " + ShellQuote(path_));
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(LoopDevices, ALoopBackedImageIsADiskWithItsPartition) {
  TempDir dir;
  FatImageOptions options;
  options.VolumeBytes = 40ull << 20;
  options.Label = "LOOPSTICK";
  FatImageBuilder image(dir.File("loop-source.img"), options);
  LoopDevice loop(image.ImagePath());
  if (loop.Path().empty()) GTEST_SKIP() << "no loop device can be attached here (needs root and /dev/loop-control)";
  EnvScope env({{"VELLORAN_SYSFS_ROOT", nullptr}, {"VELLORAN_DEV_ROOT", nullptr}, {"VELLORAN_VIRTUAL_DRIVES", nullptr}});

  bool found = false;
  TDriveInformation information;
  information.SetOnUnitedFound([&](const TFullDriveinformation& Drive) {
    const TDiskDriveData& disk = Drive.PhisicalDrive;
    if (disk.FDeviceID != loop.Path()) return;
    found = true;
    EXPECT_EQ(disk.FCaption, "Loop device loop-source.img");
    EXPECT_EQ(disk.FInterfaceType, "SCSI");
    EXPECT_EQ(disk.FSize, static_cast<int64_t>(std::filesystem::file_size(image.ImagePath())));
    EXPECT_TRUE(disk.FMediaLoaded);
    EXPECT_FALSE(DriveInformationListed(disk, true));
    ASSERT_EQ(Drive.LogicalDriveArray.size(), 1u);
    const TVolumeInformation& volume = Drive.LogicalDriveArray[0];
    EXPECT_EQ(volume.DOSInformation.VolumeName, "LOOPSTICK");
    EXPECT_EQ(volume.DOSInformation.FileSystemName, "FAT32");
    EXPECT_EQ(volume.DOSInformation.DOSDeviceName, loop.Path() + "p1");
    EXPECT_EQ(volume.DiInfos.DeviceInstanceId, disk.FPNPDeviceID);
    // The kernel lists the partition when it scanned the table; the volume comes from the table either way.
    if (std::filesystem::exists("/sys/block/" + std::filesystem::path(loop.Path()).filename().string() + "/" +
                                std::filesystem::path(loop.Path()).filename().string() + "p1")) {
      EXPECT_EQ(disk.FPartitions, 1u);
    }
  });
  information.PhysicalDisksAndVolumesCollect();
  EXPECT_TRUE(found) << loop.Path() << " was not discovered";
  platform::VolumeTable::Instance().RemoveDisk(loop.Path());
}

}  // namespace

// A disk image attached to a loop device is a disk of the machine like any other: discovery finds it in
// the real sysfs with its partition and volume. Needs the rights to attach loop devices.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DeviceNotificationClass.h"
#include "discovery/DriveInformationClass.h"
#include "platform/VolumeTable.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/LoopDevice.h"
#include "support/TempDir.h"

using testsupport::EnvScope;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::LoopDevice;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// Builds a 40 MiB FAT image and attaches it to a loop device; an empty path means attaching
// failed, and the test skips. The scope clears the sysfs, dev and virtual-drive variables so that
// discovery reads the machine's real /sys and /dev.
TEST(LoopDevices, ALoopBackedImageIsADiskWithItsPartition) {
  TempDir dir;
  FatImageOptions options;
  options.VolumeBytes = 40ull << 20;
  options.Label = "LOOPSTICK";
  FatImageBuilder image(dir.File("loop-source.img"), options);
  LoopDevice loop(image.ImagePath());
  if (loop.Path().empty())
    GTEST_SKIP() << "no loop device can be attached here (needs root and /dev/loop-control)";
  EnvScope env({{"VELLORAN_SYSFS_ROOT", nullptr},
                {"VELLORAN_DEV_ROOT", nullptr},
                {"VELLORAN_VIRTUAL_DRIVES", nullptr}});

  bool found = false;
  TDriveInformation information;
  // Discovery reports every disk of the machine; only the one whose device id is the loop node is
  // checked.
  information.SetOnUnitedFound([&](const TFullDriveinformation& Drive) {
    const TDiskDriveData& disk = Drive.PhisicalDrive;
    if (disk.FDeviceID != loop.Path()) return;
    found = true;
    EXPECT_EQ(disk.FCaption, "Loop device loop-source.img");
    EXPECT_EQ(disk.FInterfaceType, "SCSI");
    EXPECT_EQ(disk.FSize, static_cast<int64_t>(std::filesystem::file_size(image.ImagePath())));
    EXPECT_TRUE(disk.FMediaLoaded);
    // The loop disk reports as SCSI, and the USB-only filter leaves it out.
    EXPECT_FALSE(DriveInformationListed(disk, true));
    ASSERT_EQ(Drive.LogicalDriveArray.size(), 1u);
    const TVolumeInformation& volume = Drive.LogicalDriveArray[0];
    EXPECT_EQ(volume.DOSInformation.VolumeName, "LOOPSTICK");
    EXPECT_EQ(volume.DOSInformation.FileSystemName, "FAT32");
    // The volume's node is the loop path with p1 appended, and the volume carries the disk's
    // device instance id.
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
  // The volume table is a process-wide instance; removing this disk keeps its letter from showing
  // up in later tests.
  platform::VolumeTable::Instance().RemoveDisk(loop.Path());
}

// Serves the notification's descriptors until a message comes or a few seconds pass.
std::vector<uint32_t> Events(TDeviceNotification& Notification, std::vector<uint32_t>& Seen) {
  // Polls the descriptors in 50 ms slices and lets the notification process after each one,
  // whether or not poll saw input. It stops once the callback has stored a message or four seconds
  // pass. Swapping Seen out returns the messages and leaves Seen empty for the next wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (Seen.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (int descriptor : Notification.Descriptors()) fds.push_back({descriptor, POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
    Notification.Process();
  }
  std::vector<uint32_t> events;
  events.swap(Seen);
  return events;
}

// Attaches and detaches a 1 MiB zero image and expects exactly one arrival, then exactly one
// removal.
TEST(LoopDevices, AttachingAndDetachingAreAnArrivalAndARemoval) {
  EnvScope env({{"VELLORAN_SYSFS_ROOT", nullptr}, {"VELLORAN_VIRTUAL_DRIVES", nullptr}});
  TempDir dir;
  testsupport::WriteFileBytes(dir.File("plain.img"), std::string(1 << 20, '\0'));
  std::vector<uint32_t> seen;
  TDeviceNotification notification;
  notification.SetSettleMilliseconds(100);
  ASSERT_TRUE(
      notification.Register([&](const TDeviceChangeMessage& Message) { seen.push_back(Message.WParam); }));
  // Other programs' loop devices changing meanwhile join a burst; a few rounds see one without them.
  std::vector<uint32_t> attached, detached;
  // Runs up to three rounds; a round ends the loop early once it sees exactly one arrival and one
  // removal. The final checks judge the last round's lists.
  for (int round = 0; round < 3; ++round) {
    auto loop = std::make_unique<LoopDevice>(dir.File("plain.img"));
    if (loop->Path().empty())
      GTEST_SKIP() << "no loop device can be attached here (needs root and /dev/loop-control)";
    attached = Events(notification, seen);
    // No message at all after attaching means device events do not arrive here, so the test skips
    // rather than fails.
    if (attached.empty())
      GTEST_SKIP() << "the kernel's device events do not reach this machine (a container)";
    // Destroying the LoopDevice detaches the image, which should yield the removal.
    loop.reset();
    detached = Events(notification, seen);
    if (attached == std::vector<uint32_t>{DBT_DEVICEARRIVAL} &&
        detached == std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE}) {
      break;
    }
  }
  EXPECT_EQ(attached, std::vector<uint32_t>{DBT_DEVICEARRIVAL});
  EXPECT_EQ(detached, std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
}

}  // namespace

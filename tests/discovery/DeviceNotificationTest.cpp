// Device notifications of virtual drives: image files finished in, or deleted from, a watched folder while
// the owner's loop polls the descriptors, each burst reported once, and a search after it sees the change.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "discovery/DeviceNotificationClass.h"
#include "discovery/DriveInformationClass.h"
#include "platform/VolumeTable.h"
#include "support/EnvScope.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::EnvScope;
using testsupport::TempDir;

namespace {

void Image(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, '\0');
}

class DeviceNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    Image(folder.File("present.img"), 1 << 20);
    notification.SetSettleMilliseconds(150);
    ASSERT_TRUE(
        notification.Register([this](const TDeviceChangeMessage& Message) { messages.push_back(Message); }));
  }
  void TearDown() override {
    for (const platform::VolumeEntry& entry : platform::VolumeTable::Instance().Volumes()) {
      platform::VolumeTable::Instance().RemoveDisk(entry.DiskPath);
    }
  }

  // Serves the descriptors as a window's loop does, until nothing has been reported for a while after
  // the last message (or for the whole time when nothing comes); returns what was reported meanwhile.
  std::vector<uint32_t> Pump() {
    messages.clear();
    const auto quiet = std::chrono::milliseconds(600);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> fds;
      for (int descriptor : notification.Descriptors()) fds.push_back({descriptor, POLLIN, 0});
      poll(fds.data(), fds.size(), 50);
      const size_t before = messages.size();
      notification.Process();
      if (messages.size() != before) deadline = std::chrono::steady_clock::now() + quiet;
    }
    std::vector<uint32_t> events;
    for (const TDeviceChangeMessage& message : messages) {
      EXPECT_EQ(message.Msg, WM_DEVICECHANGE);
      events.push_back(message.WParam);
    }
    return events;
  }

  size_t DrivesFound() {
    size_t count = 0;
    TDriveInformation information;
    information.SetOnUnitedFound([&](const TFullDriveinformation&) { ++count; });
    information.PhysicalDisksAndVolumesCollect();
    return count;
  }

  TempDir sysfs;
  TempDir folder;
  EnvScope env{{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()},
               {"VELLORAN_VIRTUAL_DRIVES", folder.Path().c_str()}};
  TDeviceNotification notification;
  std::vector<TDeviceChangeMessage> messages;
};

TEST_F(DeviceNotifications, EachPlugInAndRemovalIsReportedOnceAndSeenByTheNextSearch) {
  EXPECT_EQ(Pump(), std::vector<uint32_t>{});
  ASSERT_EQ(DrivesFound(), 1u);

  Image(folder.File("stick.img"), 2 << 20);
  EXPECT_EQ(Pump(), std::vector<uint32_t>{DBT_DEVICEARRIVAL});
  EXPECT_EQ(DrivesFound(), 2u);

  // Writing to a drive that is already there (a restore onto it) is no plug-in.
  {
    std::fstream out(folder.File("stick.img"), std::ios::in | std::ios::out | std::ios::binary);
    out << "rewritten";
  }
  EXPECT_EQ(Pump(), std::vector<uint32_t>{});

  fs::remove(folder.File("stick.img"));
  EXPECT_EQ(Pump(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
  EXPECT_EQ(DrivesFound(), 1u);

  // Files that are no drives change nothing.
  Image(folder.File("notes.txt"), 100);
  fs::remove(folder.File("notes.txt"));
  EXPECT_EQ(Pump(), std::vector<uint32_t>{});
}

TEST_F(DeviceNotifications, ABurstIsOneRefresh) {
  for (const char* name : {"a.img", "b.img", "c.img"}) Image(folder.File(name), 1 << 20);
  fs::rename(folder.File("present.img"), folder.File("moved.img"));
  EXPECT_EQ(Pump(), std::vector<uint32_t>{DBT_DEVICEARRIVAL});
  EXPECT_EQ(DrivesFound(), 4u);

  for (const char* name : {"a.img", "b.img", "c.img"}) fs::remove(folder.File(name));
  EXPECT_EQ(Pump(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
  EXPECT_EQ(DrivesFound(), 1u);
}

TEST_F(DeviceNotifications, NothingArrivesOnceUnregistered) {
  notification.Unregister();
  EXPECT_TRUE(notification.Descriptors().empty());
  Image(folder.File("late.img"), 1 << 20);
  notification.Process();
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(
      notification.Register([this](const TDeviceChangeMessage& Message) { messages.push_back(Message); }));
  fs::remove(folder.File("late.img"));
  EXPECT_EQ(Pump(), std::vector<uint32_t>{DBT_DEVICEREMOVECOMPLETE});
}

}  // namespace

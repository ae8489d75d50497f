// Discovery of virtual drives: image files named by VELLORAN_VIRTUAL_DRIVES, alone or in folders, found
// by the drive search as USB drives with their volumes, on the search thread as the windows run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/HeadlessDispatcherClass.h"
#include "discovery/DriveInformationClass.h"
#include "discovery/DriveInformationSearchThread.h"
#include "discovery/DriveSearchResults.h"
#include "platform/VolumeTable.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::BlankDisk;
using testsupport::EnvScope;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

namespace {

// Builds a FAT image, 40 MiB for FAT32 or 20 MiB otherwise, with the builder's default partition
// offset, and returns its path. The tests read it back as one partition holding one volume.
std::string Stick(const std::string& path, int fatBits, const std::string& label) {
  FatImageOptions options;
  options.FatBits = fatBits;
  options.VolumeBytes = fatBits == 32 ? 40ull << 20 : 20ull << 20;
  options.Label = label;
  FatImageBuilder image(path, options);
  return image.ImagePath();
}

// Runs one discovery with a new information object and keeps the drives in report order.
std::vector<TFullDriveinformation> Collect() {
  std::vector<TFullDriveinformation> drives;
  TDriveInformation information;
  information.SetOnUnitedFound([&](const TFullDriveinformation& Drive) { drives.push_back(Drive); });
  information.PhysicalDisksAndVolumesCollect();
  return drives;
}

class VirtualDrives : public ::testing::Test {
 protected:
  // Releases every disk in the process-wide volume table so that the next test assigns letters
  // from D: again.
  void TearDown() override {
    for (const platform::VolumeEntry& entry : platform::VolumeTable::Instance().Volumes()) {
      platform::VolumeTable::Instance().RemoveDisk(entry.DiskPath);
    }
  }
  // An empty sysfs, so that only the virtual drives show.
  TempDir sysfs;
  TempDir folder;
};

TEST_F(VirtualDrives, FolderImagesAndNamedFilesAreUsbDrivesWithTheirVolumes) {
  TempDir other;
  const std::string first = Stick(folder.File("a-first.img"), 32, "FIRSTSTICK");
  BlankDisk(folder.File("b-blank.img"), 8 << 20);
  BlankDisk(folder.File("ignored.bin"), 8 << 20);
  const std::string named = Stick(other.File("named.raw"), 16, "NAMED");
  // The list joins a folder, a named file and a missing file with colons. The folder gives
  // a-first.img and b-blank.img but not ignored.bin, the missing file is skipped, and the .raw
  // file counts because it is named directly. That makes three drives, with the folder's images
  // first, by name.
  const std::string list = folder.Path() + ":" + named + ":" + other.File("missing.img");
  EnvScope env({{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()}, {"VELLORAN_VIRTUAL_DRIVES", list.c_str()}});

  const std::vector<TFullDriveinformation> drives = Collect();
  ASSERT_EQ(drives.size(), 3u);
  const TDiskDriveData& stick = drives[0].PhisicalDrive;
  EXPECT_EQ(stick.FDeviceID, platform::CanonicalDiskPath(first));
  EXPECT_EQ(stick.FInterfaceType, "USB");
  EXPECT_EQ(stick.FCaption, "Virtual USB drive a-first.img");
  EXPECT_EQ(stick.FSize, static_cast<int64_t>(std::filesystem::file_size(first)));
  EXPECT_EQ(stick.FPartitions, 1u);
  EXPECT_TRUE(stick.FMediaLoaded);
  ASSERT_EQ(drives[0].LogicalDriveArray.size(), 1u);
  const TVolumeInformation& volume = drives[0].LogicalDriveArray[0];
  EXPECT_EQ(volume.DriveName, "D:\\");
  EXPECT_EQ(volume.DOSInformation.FileSystemName, "FAT32");
  EXPECT_EQ(volume.DOSInformation.VolumeName, "FIRSTSTICK");
  EXPECT_EQ(volume.DiInfos.DeviceInstanceId, stick.FPNPDeviceID);

  EXPECT_EQ(drives[1].PhisicalDrive.FCaption, "Virtual USB drive b-blank.img");
  EXPECT_TRUE(drives[1].LogicalDriveArray.empty());
  // A blank image has no partitions and no volume and takes no letter, so the named stick gets E:.
  EXPECT_EQ(drives[1].PhisicalDrive.FPartitions, 0u);

  EXPECT_EQ(drives[2].PhisicalDrive.FDeviceID, platform::CanonicalDiskPath(named));
  ASSERT_EQ(drives[2].LogicalDriveArray.size(), 1u);
  EXPECT_EQ(drives[2].LogicalDriveArray[0].DriveName, "E:\\");
  EXPECT_EQ(drives[2].LogicalDriveArray[0].DOSInformation.FileSystemName, "FAT");
  EXPECT_EQ(drives[2].LogicalDriveArray[0].DOSInformation.VolumeName, "NAMED");
}

TEST_F(VirtualDrives, LettersStayWhileTheDriveStaysAndGoWithIt) {
  const std::string first = Stick(folder.File("one.img"), 16, "ONE");
  EnvScope env(
      {{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()}, {"VELLORAN_VIRTUAL_DRIVES", folder.Path().c_str()}});
  // Each Collect uses a new information object, yet letters come from the shared volume table,
  // which is what lets them persist across the calls here.
  ASSERT_EQ(Collect().at(0).LogicalDriveArray.at(0).DriveName, "D:\\");

  Stick(folder.File("two.img"), 16, "TWO");
  std::vector<TFullDriveinformation> drives = Collect();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].LogicalDriveArray.at(0).DriveName, "D:\\");
  EXPECT_EQ(drives[1].LogicalDriveArray.at(0).DriveName, "E:\\");

  // Removing one.img drops its drive: two.img keeps E:, and D: is released rather than reassigned.
  std::filesystem::remove(first);
  drives = Collect();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].LogicalDriveArray.at(0).DriveName, "E:\\");
  platform::VolumeEntry gone;
  EXPECT_FALSE(platform::VolumeTable::Instance().Find('D', gone));
}

TEST_F(VirtualDrives, SearchThreadReportsEveryDriveAndEndsOnTheMainThread) {
  Stick(folder.File("one.img"), 16, "ONE");
  BlankDisk(folder.File("two.img"), 4 << 20);
  EnvScope env(
      {{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()}, {"VELLORAN_VIRTUAL_DRIVES", folder.Path().c_str()}});
  // The headless dispatcher stands in as the main thread's dispatcher; RunUntil pumps it until the
  // terminate handler sets finished.
  THeadlessDispatcher dispatcher;
  MainThreadDispatcherInstall(&dispatcher);
  TDriveSearchResults results;
  const uint64_t search = results.Begin();
  bool finished = false;
  // The thread frees itself on termination, so the test does not touch it after Start.
  auto* thread = new TDeviceSearchThread;
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(TThreadPriority::tpLowest);
  thread->SetOnUnitedFound(
      [&results, search](const TFullDriveinformation& Drive) { results.Add(search, Drive); });
  // finished becomes true only if this search is still the current one in results.
  thread->SetOnTerminate([&](TThread*) { finished = results.IsCurrent(search); });
  thread->Start();
  dispatcher.RunUntil([&] { return finished; });
  MainThreadDispatcherInstall(nullptr);
  const std::vector<TFullDriveinformation> drives = results.Drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].LogicalDriveArray.size(), 1u);
  EXPECT_TRUE(drives[1].LogicalDriveArray.empty());
}

// Begin starts a new search and discards the drives of the previous one, and adds under a
// superseded id are dropped. Clear leaves no id current, so even the fresh id then adds nothing.
TEST(DriveSearchResults, ASupersededSearchAddsAndFinishesNothing) {
  TFullDriveinformation first, second;
  first.PhisicalDrive.FDeviceID = "/dev/sdb";
  second.PhisicalDrive.FDeviceID = "/dev/sdc";
  TDriveSearchResults results;
  const uint64_t old = results.Begin();
  results.Add(old, first);
  const uint64_t fresh = results.Begin();
  results.Add(old, first);
  results.Add(fresh, second);
  EXPECT_FALSE(results.IsCurrent(old));
  EXPECT_TRUE(results.IsCurrent(fresh));
  ASSERT_EQ(results.Drives().size(), 1u);
  EXPECT_EQ(results.Drives()[0].PhisicalDrive.FDeviceID, "/dev/sdc");
  results.Clear();
  EXPECT_FALSE(results.IsCurrent(fresh));
  results.Add(fresh, second);
  EXPECT_TRUE(results.Drives().empty());
}

}  // namespace

/*
 * Tests TDriveListWorks, which turns found drives into the list lines, selection and details memo
 * of a recorded view, and reports the chosen drive's device path and letter through a callback.
 * Searches run in the background and fill the list through the installed main-thread dispatcher.
 * The fixture loads English (1033) resources into the global LanguageWorks and resets the global
 * on teardown. SizeToText is tested on its own as a static function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/HeadlessDispatcherClass.h"
#include "gui/DriveListWorks.h"
#include "language/LanguageClass.h"
#include "platform/VolumeTable.h"
#include "support/DriveListRecorder.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace {

// Builds a drive whose device path is "/dev/" plus the caption, with one volume per given name and
// every other field left at its default.
TFullDriveinformation Drive(const std::string& caption, const std::string& interface, int64_t size,
                            std::vector<std::string> volumes) {
  TFullDriveinformation drive;
  drive.PhisicalDrive.FCaption = caption;
  drive.PhisicalDrive.FInterfaceType = interface;
  drive.PhisicalDrive.FSize = size;
  drive.PhisicalDrive.FDeviceID = "/dev/" + caption;
  for (auto& name : volumes) {
    TVolumeInformation volume;
    volume.DriveName = name;
    drive.LogicalDriveArray.push_back(volume);
  }
  return drive;
}

class DriveList : public ::testing::Test {
 protected:
  DriveList() {
    languages_.SetWorkBy(kLanguageWorkByResources);
    languages_.LanguageFind();
    languages_.LanguageLoad(1033);
    LanguageWorks = &languages_;
    works_.SetView(&view_);
    // Records each choice. The initial '?' stays if no choice is ever reported.
    works_.SetOnDriveChosen([this](const std::string& Path, char Letter) {
      chosenPath_ = Path;
      chosenLetter_ = Letter;
    });
  }
  // Clears the global so it does not point at languages_ once the fixture is gone.
  ~DriveList() override { LanguageWorks = nullptr; }
  TLanguageWorks languages_;
  testsupport::DriveListRecorder<> view_;
  TDriveListWorks works_;
  std::string chosenPath_;
  char chosenLetter_ = '?';
};

}  // namespace

TEST(SizeToText, UsesTheSmallerUnitAtABoundAndTheLocalesSeparators) {
  struct Case {
    int64_t size;
    char thousands, decimal;
    const char* text;
  };
  // 1048576 bytes is exactly 1024 Kb, and at the bound the smaller unit wins, giving "1,024.00
  // Kb"; one more byte gives "1.00 Mb". 16008609792 / 1073741824 = 14.909..., which rounds to
  // "14.91 Gb".
  const Case cases[] = {
      {0, ',', '.', "0.00 Kb"},
      {-2048, ',', '.', "-2.00 Kb"},
      {1048576, ',', '.', "1,024.00 Kb"},
      {1048577, ',', '.', "1.00 Mb"},
      {1073741824, ',', '.', "1,024.00 Mb"},
      {16008609792, ',', '.', "14.91 Gb"},
      {1099511627776 * 3 / 2, ',', '.', "1.50 Tb"},
      {1073741824, ' ', ',', "1 024,00 Mb"},
      {1125899906842624LL * 4, '.', ',', "4.096,00 Tb"},  // beyond the last bound: still terabytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDriveListWorks::SizeToText(c.size, c.thousands, c.decimal), c.text) << c.size;
}

TEST_F(DriveList, OnlyUsbDrivesAreListedAndTheFirstIsChosenAtOnce) {
  // USB-only listing is in force here, so the SCSI drive is dropped and two lines remain.
  works_.DriveSearchFinished({Drive("fixed", "SCSI", 500107862016, {"C:\\"}),
                              Drive("stick", "USB", 1048577, {"D:\\", "E:\\"}),
                              Drive("bare", "USB", 1048576, {})});
  EXPECT_TRUE(view_.enabled);
  EXPECT_FALSE(works_.IsDrivesInfoEmpty());
  ASSERT_EQ(view_.list.size(), 2u);
  // Listed with the first volume; the details and the letter take the last one.
  EXPECT_EQ(view_.list[0], "stick (1.00 Mb) D:\\");
  EXPECT_EQ(view_.selected, 0);
  EXPECT_EQ(chosenPath_, "/dev/stick");
  EXPECT_EQ(chosenLetter_, 'E');
  ASSERT_EQ(view_.memo.size(), 4u);
  EXPECT_EQ(view_.memo[0], "Interface type: USB");
  EXPECT_EQ(view_.memo[1], "Disk letters: D:\\ E:\\ ");
  EXPECT_EQ(view_.memo[2], "Device name: /dev/stick");
  EXPECT_EQ(view_.memo[3], "Physical media size: 1048577 bytes");
  EXPECT_EQ(works_.FullDriveinformationArrayWithCBID()[0].Comboboxid, -1);

  // Choosing the drive without volumes.
  view_.ListSelect(1);
  works_.DriveDetailsShow();
  EXPECT_EQ(chosenPath_, "/dev/bare");
  EXPECT_EQ(chosenLetter_, 0);
  EXPECT_EQ(view_.memo[1], "No drive letters found");
  EXPECT_EQ(works_.SelectedDrive()->PhisicalDrive.FCaption, "bare");

  // Every drive when the options allow it.
  works_.SetEnumerateUSBOnly(false);
  // Refills from the drives already stored, so the SCSI drive now appears too.
  works_.DriveListFill();
  EXPECT_EQ(view_.list.size(), 3u);
}

TEST_F(DriveList, NoUsableDriveLeavesTheNoDevicesEntryAndAnEmptyMemo) {
  // An empty result and a result with only a non-USB drive end in the same empty state. The
  // "stale" memo shows that the memo is cleared.
  for (const auto& drives : {std::vector<TFullDriveinformation>{},
                             std::vector<TFullDriveinformation>{Drive("fixed", "SCSI", 1 << 30, {"C:\\"})}}) {
    view_.memo = {"stale"};
    works_.DriveSearchFinished(drives);
    EXPECT_TRUE(works_.IsDrivesInfoEmpty());
    EXPECT_EQ(view_.list, std::vector<std::string>{"No devices found"});
    EXPECT_EQ(view_.selected, 0);
    EXPECT_TRUE(view_.memo.empty());
    EXPECT_EQ(works_.SelectedDrive(), nullptr);
  }
}

TEST_F(DriveList, ASearchDisablesThePageAndFillsItFromTheVirtualDrives) {
  testsupport::TempDir sysfs, folder;
  testsupport::FatImageOptions options;
  options.FatBits = 16;
  options.VolumeBytes = 20ull << 20;
  options.Label = "ONE";
  testsupport::FatImageBuilder image(folder.File("one.img"), options);
  // Points the sysfs root at an empty folder and the virtual-drive folder at the one holding
  // one.img, so the search can find only that image.
  testsupport::EnvScope env(
      {{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()}, {"VELLORAN_VIRTUAL_DRIVES", folder.Path().c_str()}});
  THeadlessDispatcher dispatcher;
  // Search results reach the list through this dispatcher. RunUntil pumps messages until one fill
  // has happened.
  MainThreadDispatcherInstall(&dispatcher);
  int filled = 0;
  works_.SetOnListFilled([&] { ++filled; });

  works_.DriveControlsEnable(false);
  EXPECT_FALSE(view_.enabled);
  EXPECT_EQ(view_.list, std::vector<std::string>{"Updating drives information..."});
  works_.DriveSearchStart();
  // A second search supersedes the first: only one fills the list.
  works_.DriveSearchStart();
  dispatcher.RunUntil([&] { return filled == 1; });
  EXPECT_TRUE(view_.enabled);
  ASSERT_EQ(view_.list.size(), 1u);
  EXPECT_NE(view_.list[0].find("one.img"), std::string::npos);
  EXPECT_EQ(chosenPath_, platform::CanonicalDiskPath(image.ImagePath()));

  // Leaving the page supersedes a running search.
  works_.DriveSearchStart();
  works_.Clear();
  works_.SetView(nullptr);
  // After Clear and detaching the view, the pause and ProcessMessages give a superseded search the
  // chance to post a result. The fill count must still be 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dispatcher.ProcessMessages();
  EXPECT_EQ(filled, 1);
  EXPECT_TRUE(works_.FullDriveinformationArrayWithCBID().empty());
  MainThreadDispatcherInstall(nullptr);
  // Removes every disk left in the volume table so that later tests start empty.
  for (const platform::VolumeEntry& entry : platform::VolumeTable::Instance().Volumes())
    platform::VolumeTable::Instance().RemoveDisk(entry.DiskPath);
}

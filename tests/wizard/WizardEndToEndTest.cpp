// The wizard on a virtual display, driven with real mouse clicks and key presses: a first run through the
// agreement, a backup of one virtual drive into a regular image and its restore onto a second drive, each
// seen to run and succeed (the image verifies, the drive holds a sound volume with the source's files); a
// drive plugged in while the restore page shows; the warning that ends a restore whose drive may not boot;
// the switch to Russian in the options dialog; the unexpected-problem window of a test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "WizardDesktop.h"
#include "platform/LittleEndian.h"
#include "support/FatImageBuilder.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::LeField;
using testsupport::Mtools;
using testsupport::ReadFileBytes;
using testsupport::ReadRange;
using testsupport::ShellQuote;
using testsupport::WriteRange;

namespace {

// Places in the wizard's window.
constexpr int kNextX = 414, kBackX = 333, kExitX = 495, kButtonsY = 359;
constexpr int kUpperButtonY = 165, kLowerButtonY = 205;

// A bootable-looking source: boot code in the master boot record, data before the partition, folders and
// files with attributes, times and a Cyrillic name.
std::string SourceDrive(const std::string& path) {
  FatImageOptions options;
  options.VolumeBytes = 40ull << 20;
  options.Label = "SRCSTICK";
  FatImageBuilder source(path, options);
  source.MakeFolder("::/boot");
  source.MakeFolder("::/Документы");
  source.AddFile("::/boot/loader.bin", testsupport::PatternBytes(1500000, 7), 1589000000);
  source.AddFile("::/Документы/заметка.txt", "по-русски", 1600000000);
  source.AddFile("::/copy.bin", testsupport::PatternBytes(1500000, 7), 1589000000);
  source.AddFile("::/hidden.sys", "system", 1500000000);
  source.SetAttributes("::/hidden.sys", "+h +s +r");
  WriteRange(path, 0, testsupport::PatternBytes(440, 3));
  WriteRange(path, 512, testsupport::PatternBytes(2047 * 512, 5));
  return path;
}

// The volume at sector 2048 of a restored drive is sound and holds a file of the source: the restore ran.
// Whether the drive holds all of the source is for the engine's round-trip tests to tell.
void ExpectRestored(const std::string& target) {
  const std::string mbr = ReadRange(target, 0, 512);
  const uint64_t start = LeField(mbr, 446 + 8, 4) * 512, bytes = LeField(mbr, 446 + 12, 4) * 512;
  ASSERT_EQ(start, 2048u * 512);
  std::string report;
  EXPECT_EQ(testsupport::FsckVolume(target, start, bytes, &report), 0) << report;
  EXPECT_EQ(Mtools(target, start, "mtype", "::/Документы/заметка.txt"), "по-русски");
}

class WizardEndToEnd : public ::testing::Test {
 protected:
  // Page 1 to the agreement, accepted, to page 2.
  void AcceptAgreement() {
    desktop_.Click(kNextX, kButtonsY);
    desktop_.Click(18, 281);
    desktop_.Click(kNextX, kButtonsY);
  }
  WizardDesktop desktop_;
  std::string shots_ = VELLORAN_BINARY_DIR "/tests/wizard-screenshots/";
};

}  // namespace

TEST_F(WizardEndToEnd, BackupAndRestoreThroughThePages) {
  fs::create_directories(shots_);
  const std::string source = SourceDrive(desktop_.Drives() + "/a-source.img");
  desktop_.Start();
  desktop_.Screenshot(shots_ + "01-welcome.png");
  AcceptAgreement();
  desktop_.Screenshot(shots_ + "02-operation.png");

  // Backup: a regular image of the source.
  desktop_.Click(270, kUpperButtonY);
  desktop_.Screenshot(shots_ + "03-image-type.png");
  desktop_.Click(270, kLowerButtonY);
  desktop_.Settle(1500);
  desktop_.Screenshot(shots_ + "04-backup-source.png");
  const std::string image = desktop_.File("image.qimg");
  desktop_.Click(268, 177);
  desktop_.Key("ctrl+a");
  desktop_.Type(image);
  desktop_.Click(kNextX, kButtonsY);
  desktop_.Screenshot(shots_ + "06-summary.png");
  desktop_.Click(kNextX, kButtonsY);
  ASSERT_TRUE(desktop_.WaitForLog("Transfer thread finished Result", 120)) << desktop_.Log();
  desktop_.Settle(500);
  desktop_.Screenshot(shots_ + "08-finished.png");
  EXPECT_NE(desktop_.Log().find("finished Result ] True"), std::string::npos) << desktop_.Log();
  ASSERT_TRUE(fs::exists(image));
  EXPECT_EQ(testsupport::RunCommand(VELLORAN_BINARY_DIR "/velloran-cli verify " + ShellQuote(image) +
                                    " >/dev/null 2>&1"),
            0);

  // Restore onto a blank drive plugged in while the restore page shows.
  desktop_.Click(kBackX, kButtonsY);
  desktop_.Click(270, kLowerButtonY);
  desktop_.Settle(1500);
  desktop_.Click(266, 137);
  desktop_.Type(image);
  const std::string target = desktop_.Drives() + "/b-target.img";
  BlankDisk(desktop_.File("incoming"), 64ull << 20);
  fs::rename(desktop_.File("incoming"), target);
  desktop_.Settle(2500);
  // The list now offers both drives: the second entry is the new one.
  desktop_.Click(266, 177);
  desktop_.Screenshot(shots_ + "05-restore-target-list.png");
  desktop_.Key("Down Return");
  desktop_.Screenshot(shots_ + "05-restore-target.png");
  desktop_.Click(kNextX, kButtonsY);
  desktop_.Screenshot(shots_ + "06-restore-summary.png");
  desktop_.Click(kNextX, kButtonsY);
  ASSERT_TRUE(desktop_.WaitForLog("Transfer thread finished Result", 120, 2)) << desktop_.Log();
  EXPECT_EQ(desktop_.Log().rfind("finished Result ] True"), desktop_.Log().rfind("finished Result ]"));
  desktop_.Settle(500);
  desktop_.Screenshot(shots_ + "08-restore-finished.png");
  desktop_.Click(kNextX, kButtonsY);
  desktop_.Screenshot(shots_ + "10-good-bye.png");
  desktop_.Click(kExitX, kButtonsY);
  ASSERT_TRUE(desktop_.WaitEnded(20));

  int status = -1;
  EXPECT_TRUE(desktop_.Ended(&status));
  EXPECT_EQ(status, 0) << desktop_.Output();
  ExpectRestored(target);

  // The shutdown records, in their order, and the options written.
  const std::string log = desktop_.Log();
  const size_t down = log.find("Shutting down"), saving = log.find("Saving parameters"),
               unloading = log.find("Unloading language"), ended = log.find("Application termainated");
  EXPECT_TRUE(down < saving && saving < unloading && unloading < ended) << log;
  EXPECT_EQ(fs::file_size(desktop_.App() + "/Options/options.dat"), 1684u);
}

TEST_F(WizardEndToEnd, ARestoreThatMayNotBootEndsWithAWarning) {
  fs::create_directories(shots_);
  // A SYSLINUX stick whose ldlinux.sys has a damaged patch area: the files can be restored, the boot loader
  // cannot be re-installed for its new place.
  const std::string source = SourceDrive(desktop_.File("syslinux-source.img"));
  std::string loader(1024, '\0');
  loader.replace(0, 4, "\xFE\x02\xB2\x3E");
  loader[12] = 16;
  testsupport::WriteFileBytes(desktop_.File("ldlinux.sys"), loader);
  const uint64_t from = 2048 * 512;
  Mtools(source, from, "mcopy", ShellQuote(desktop_.File("ldlinux.sys")) + " ::/ldlinux.sys");
  WriteRange(source, from + 3, "SYSLINUX");
  const std::string image = desktop_.File("syslinux.qimg");
  ASSERT_EQ(testsupport::RunCommand(VELLORAN_BINARY_DIR "/velloran-cli backup " + ShellQuote(source) + " " +
                                    ShellQuote(image) + " 2>/dev/null"),
            0);
  const std::string target = desktop_.Drives() + "/target.img";
  BlankDisk(target, 64ull << 20);

  desktop_.Start();
  AcceptAgreement();
  desktop_.Click(270, kLowerButtonY);
  desktop_.Settle(1500);
  desktop_.Click(266, 137);
  desktop_.Type(image);
  desktop_.Click(266, 177);
  desktop_.Key("Return");
  desktop_.Screenshot(shots_ + "14-restore-syslinux-target.png");
  desktop_.Click(kNextX, kButtonsY);
  desktop_.Click(kNextX, kButtonsY);
  const std::string warning = desktop_.Window("All operations completed OK", 120);
  ASSERT_FALSE(warning.empty()) << desktop_.Log();
  desktop_.Settle(500);
  desktop_.Screenshot(shots_ + "14-may-not-boot.png");
  EXPECT_NE(desktop_.Log().find("finished Result ] True"), std::string::npos) << desktop_.Log();
  EXPECT_NE(desktop_.Log().find("the drive may not boot"), std::string::npos) << desktop_.Log();
  desktop_.ClickFromCorner(28, 23, warning);  // OK
  desktop_.Settle(500);
  EXPECT_TRUE(desktop_.Window("All operations completed OK", 2).empty());
  desktop_.Click(kNextX, kButtonsY);
  desktop_.Click(kExitX, kButtonsY);
  ASSERT_TRUE(desktop_.WaitEnded(20));

  // The files are on the drive all the same, on a sound volume.
  ExpectRestored(target);
}

TEST_F(WizardEndToEnd, RussianChosenInTheOptionsDialogRelabelsTheWizard) {
  fs::create_directories(shots_);
  desktop_.Start();
  AcceptAgreement();
  desktop_.Click(468, 301);
  const std::string dialog = desktop_.Window("Application options");
  ASSERT_FALSE(dialog.empty());
  desktop_.Screenshot(shots_ + "12-options.png");
  // The language list: the second entry, then Apply.
  desktop_.Click(145, 76, dialog);
  desktop_.Screenshot(shots_ + "12-options-languages.png");
  desktop_.Key("Down Return");
  desktop_.Click(529, 307, dialog);
  EXPECT_EQ(desktop_.WindowName(dialog), "Настройки приложения");
  desktop_.Screenshot(shots_ + "12-options-russian.png");
  desktop_.Click(369, 307, dialog);
  desktop_.Screenshot(shots_ + "02-operation-russian.png");
  desktop_.Click(270, kUpperButtonY);
  desktop_.Screenshot(shots_ + "03-image-type-russian.png");
  desktop_.Click(kExitX, kButtonsY);
  ASSERT_TRUE(desktop_.WaitEnded(20));
  const std::string options = ReadFileBytes(desktop_.App() + "/Options/options.dat");
  ASSERT_EQ(options.size(), 1684u);
  EXPECT_EQ(platform::Le32(options.data() + 76 + 4), 1049u);
}

TEST(WizardFaults, AnUnexpectedProblemIsContinuedOrEndsTheProgram) {
  WizardDesktop desktop(VELLORAN_BINARY_DIR "/tests/Velloran-faults");
  const std::string shots = VELLORAN_BINARY_DIR "/tests/wizard-screenshots/";
  desktop.Start();
  desktop.Click(100, 200);  // the pointer over the wizard gives it the keyboard
  desktop.Key("F12");
  std::string problem = desktop.Window("Unexpected problem");
  ASSERT_FALSE(problem.empty());
  desktop.Screenshot(shots + "13-unexpected-problem.png");
  desktop.Click(556, 202, problem);  // Continue
  EXPECT_FALSE(desktop.Ended());
  desktop.Click(kNextX, kButtonsY);  // the wizard still answers
  desktop.Click(100, 200);
  desktop.Key("F12");
  problem = desktop.Window("Unexpected problem");
  ASSERT_FALSE(problem.empty());
  desktop.Click(475, 202, problem);  // Terminate
  ASSERT_TRUE(desktop.WaitEnded(20));
  const std::string log = desktop.Log();
  size_t reports = 0;
  for (size_t at = log.find(
           "Unexpected error occurred: Class std::runtime_error reported Fault injected by the test build");
       at != std::string::npos; at = log.find("Unexpected error occurred", at + 1))
    ++reports;
  EXPECT_EQ(reports, 2u) << log;
  EXPECT_NE(log.find("Application termainated"), std::string::npos) << log;
  EXPECT_LT(log.find("Shutting down"), log.find("Application termainated"));
}

// The restore window's logic on the real engine: its own load thread and services, the drive search over
// virtual drives, and restores of self-extracting images made by velloran-cli onto disk image files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RestoreOptionsFile.h"
#include "TransferTestVolumes.h"
#include "common/HeadlessDispatcherClass.h"
#include "language/LanguageClass.h"
#include "sfx/Main.h"
#include "support/DriveListRecorder.h"
#include "support/EnvScope.h"
#include "support/TempDir.h"
#include "support/TransferControlsRecorder.h"
#include "transfer/TransferProfileClass.h"

namespace {

using testsupport::BlankDisk;
using testsupport::ReadRange;
using testsupport::TempDir;
using testsupport::WriteRange;
using namespace transfertest;

// The window as plain data; message boxes answer as told.
class WindowRecorder : public testsupport::DriveListRecorder<TMainFormView> {
 public:
  // One message box the window asked for, kept in call order.
  struct Message {
    std::string caption;
    std::string text;
    TMessageBoxKind kind;
  };
  // Answers every exception prompt with continue and keeps each message it was shown.
  class Requester : public TExceptionActionRequester {
   public:
    bool ContinueRequest(const std::string& ExMessage) override {
      asked.push_back(ExMessage);
      return true;
    }
    std::vector<std::string> asked;
  };

  void LanguageSet() override { burnCaption = LanguageText("SFX - Burn button"); }
  void CaptionSet(const std::string& Caption) override { caption = Caption; }
  TTransferLabel& Label3() override { return label3; }
  TTransferLabel& Label4() override { return label4; }
  TTransferProgressBar& ProgressBar1() override { return bar; }
  // A box with only an Ok button answers Ok. Every other box answers Yes or No as answerYes says,
  // so a test can refuse a question.
  TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                TMessageBoxButtons Buttons) override {
    messages.push_back({Caption, Text, Kind});
    if (Buttons == TMessageBoxButtons::Ok) return TMessageBoxResult::Ok;
    return answerYes ? TMessageBoxResult::Yes : TMessageBoxResult::No;
  }
  void ErrorDialogShow(const std::string& Lines) override { errorDialogs.push_back(Lines); }
  // Ignores the dialog callback and returns settingsLastLanguage as the dialog's result.
  uint32_t SettingsRun(const std::function<void()>&) override { return settingsLastLanguage; }
  void WebPageOpen(const std::string& Address) override { webPage = Address; }
  TExceptionActionRequester& ExceptionRequester() override { return requester; }
  void Close() override { closed = true; }

  std::string burnCaption;
  std::string caption;
  testsupport::TransferLabelRecorder label3;
  testsupport::TransferLabelRecorder label4;
  testsupport::TransferProgressBarRecorder bar;
  std::vector<Message> messages;
  bool answerYes = true;
  std::vector<std::string> errorDialogs;
  uint32_t settingsLastLanguage = 0;
  std::string webPage;
  Requester requester;
  bool closed = false;
};

class RestoreWindow : public ::testing::Test {
 protected:
  // Each test gets empty drives and tmp folders and has the headless dispatcher installed as
  // main-thread dispatcher; the destructor uninstalls it, so no test leaves it behind.
  RestoreWindow() {
    std::filesystem::create_directories(dir.File("drives"));
    std::filesystem::create_directories(dir.File("tmp"));
    MainThreadDispatcherInstall(&dispatcher);
  }
  ~RestoreWindow() override { MainThreadDispatcherInstall(nullptr); }

  // A self-extracting image of a filled FAT32 drive, made by velloran-cli and renamed without ".exe". A
  // SYSLINUX stick whose ldlinux.sys has a patch area with a wrong checksum restores with a warning.
  std::string Image(bool DamagedSyslinux = false) {
    testsupport::FatImageOptions o;
    o.VolumeBytes = 40ull << 20;
    testsupport::FatImageBuilder source(dir.File("source.img"), o);
    SourceFill(source, 32);
    // The damage is a 1024-byte loader with fixed leading bytes and byte 12 set to 16, plus the
    // name SYSLINUX written at offset 3 of the volume, the FAT boot sector's OEM name field.
    if (DamagedSyslinux) {
      std::string loader(1024, '\0');
      loader.replace(0, 4, "\xFE\x02\xB2\x3E");
      loader[12] = 16;
      source.AddFile("::/ldlinux.sys", loader);
      WriteRange(source.ImagePath(), source.VolumeOffset() + 3, "SYSLINUX");
    }
    // Standard error is discarded; only the exit status is checked.
    const std::string command = std::string(VELLORAN_BINARY_DIR "/velloran-cli backup ") +
                                source.ImagePath() + " " + dir.File("image.exe") +
                                " --self-extracting 2>/dev/null";
    EXPECT_EQ(testsupport::RunCommand(command), 0);
    // The new name has no .exe, so the window must recognise the image by its content.
    std::filesystem::rename(dir.File("image.exe"), dir.File("Restore my stick"));
    return dir.File("Restore my stick");
  }

  // BitBtn1Click starts the restore, and Idle waits until it has ended, so Burn returns with the
  // outcome already in view.
  void Burn(TMainForm& form) {
    form.BitBtn1Click();
    Idle(form);
  }

  // Runs the main thread's loop until the window is idle: loaded, searched, not restoring.
  void Idle(TMainForm& form) {
    // RunUntil runs queued main-thread work until all three conditions are false.
    dispatcher.RunUntil(
        [&] { return !form.ApplicationLoading() && !form.Searching() && !form.InProgress(); });
  }

  TempDir dir;
  // Holds both variables for the fixture's lifetime; each test's own EnvScope then points them at
  // the fixture's folders.
  testsupport::EnvScope env{{"VELLORAN_VIRTUAL_DRIVES", nullptr}, {"TMPDIR", nullptr}};
  THeadlessDispatcher dispatcher;
  WindowRecorder view;
};

TEST_F(RestoreWindow, StartsWithoutOptionsSilentlyAndListsTheDrives) {
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()},
                               {"TMPDIR", dir.File("tmp").c_str()}};
  BlankDisk(dir.File("drives/stick.img"), 64ull << 20);
  // The named file does not exist, so there are no options beside it either.
  TMainForm form(view, dir.File("Restore my stick"));
  form.FormShow();
  // The window stays disabled while loading runs on its own thread.
  EXPECT_FALSE(view.enabled);
  Idle(form);
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.caption, "Kestrova Velloran Self Extracting Image");
  EXPECT_EQ(view.burnCaption, "Burn");
  ASSERT_EQ(view.list.size(), 1u);
  EXPECT_NE(view.list[0].find("stick.img (64.00 Mb)"), std::string::npos) << view.list[0];
  EXPECT_EQ(view.selected, 0);
  EXPECT_FALSE(form.IsDrivesInfoEmpty());
  EXPECT_EQ(form.TransferProfile()->PhysicalDrivePath(), dir.File("drives/stick.img"));
  EXPECT_EQ(form.TransferProfile()->TransferType(), kTransferTypeRestore);
  // The restore program's options: its own file id, the log off.
  EXPECT_EQ(form.Options()->FileDataHeader.UnicleFileID, 0u);
  EXPECT_FALSE(form.Options()->Data.LogsActive());
  // Without an options file the options count as damaged, yet no message appears and no file is
  // written.
  EXPECT_TRUE(form.Options()->OptionsDamaged());
  form.FormDestroy();
  // No log was written, and destroying the window created no options file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Restore my stick.options.dat")));
}

TEST_F(RestoreWindow, OptionsBesideTheImageSwitchTheLogOnAndChooseTheLanguage) {
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()},
                               {"TMPDIR", dir.File("tmp").c_str()}};
  const std::string image = dir.File("Restore my stick");
  // The options are written beside the image before the window starts, and the braces destroy the
  // window before tmp is read.
  ASSERT_TRUE(RestoreOptionsWrite(image, true, 0, 1049));
  {
    TMainForm form(view, image);
    form.FormShow();
    Idle(form);
    EXPECT_FALSE(form.Options()->OptionsDamaged());
    EXPECT_EQ(view.burnCaption, "Записать");
    ASSERT_EQ(view.list.size(), 1u);
    // The drives folder is empty, so the list holds only the not-found line, in the chosen
    // language.
    EXPECT_EQ(view.list[0], "Устройства не найдены");
  }
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp"))) {
    logs.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(logs.size(), 1u);
  // Exactly one log exists, named after the image file followed by a space.
  EXPECT_EQ(logs[0].rfind("Restore my stick ", 0), 0u) << logs[0];
}

TEST_F(RestoreWindow, BurnWithoutADriveOnlyWarns) {
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()}};
  TMainForm form(view, dir.File("Restore my stick"));
  form.FormShow();
  Idle(form);
  // Burn stops at the empty drive list: one warning, no error dialog, and the window enabled
  // again.
  EXPECT_TRUE(form.IsDrivesInfoEmpty());
  Burn(form);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].caption, "No drives");
  EXPECT_EQ(view.messages[0].kind, TMessageBoxKind::Warning);
  EXPECT_TRUE(view.errorDialogs.empty());
  EXPECT_TRUE(view.enabled);
}

TEST_F(RestoreWindow, RestoresItsOwnFileWhateverItsNameAndAsksOnlyBeforeErasingData) {
  const std::string image = Image();
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()}};
  const std::string target = dir.File("drives/stick.img");
  BlankDisk(target, 64ull << 20);
  TMainForm form(view, image);
  form.FormShow();
  Idle(form);

  // Without the right to write the drive nothing is written, and the user learns how to get it.
  form.SetDiskAccessCheck([](const std::string&) { return false; });
  // With the access check refusing, the error dialog gives the target path and both ways to gain
  // the right, and the first sector stays zero.
  Burn(form);
  ASSERT_EQ(view.errorDialogs.size(), 1u);
  EXPECT_NE(view.errorDialogs[0].find("no right to write to the drive " + target), std::string::npos);
  EXPECT_NE(view.errorDialogs[0].find("sudo \"" + image + "\""), std::string::npos) << view.errorDialogs[0];
  EXPECT_NE(view.errorDialogs[0].find("pkexec"), std::string::npos);
  EXPECT_EQ(ReadRange(target, 0, 512), std::string(512, '\0'));

  // A blank drive is restored without a question.
  form.SetDiskAccessCheck([](const std::string&) { return true; });
  // A blank drive draws only the completion box.
  Burn(form);
  EXPECT_TRUE(form.TransferResult());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].caption, "All operations completed OK");
  EXPECT_EQ(view.messages[0].text, "Finished");
  EXPECT_EQ(view.label3.text, "Finished");
  EXPECT_EQ(view.bar.position, 0u);
  EXPECT_TRUE(view.enabled);
  // The drive holds a sound volume with the source's files; that it holds all of the source is for the
  // engine's round-trip tests to tell.
  const DiskVolume restored = FirstPartition(target);
  EXPECT_EQ(Fsck(restored), 0);
  EXPECT_EQ(Mtools(restored, "mtype", "::/readme.txt"), "Velloran test volume\r\n");

  // Now it holds data: "No" keeps it, "never ask" does not ask.
  form.Button1Click();
  Idle(form);
  view.messages.clear();
  view.answerYes = false;
  // Four bytes in the last sector of the restored partition make the drive hold data; answering No
  // must leave them in place.
  WriteRange(target, restored.Offset + restored.Bytes - 512, "kept");
  Burn(form);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].caption, "Replace everything on the drive?");
  EXPECT_NE(view.messages[0].text.find("stick.img (64.00 Mb)"), std::string::npos) << view.messages[0].text;
  EXPECT_EQ(ReadRange(target, restored.Offset + restored.Bytes - 512, 4), "kept");
  // At this warning level the next burn asks nothing, so the second message is only the completion
  // box.
  form.Options()->Data.SetFormatWarinigLavel(2);
  Burn(form);
  EXPECT_EQ(view.messages.size(), 2u);
  EXPECT_TRUE(form.TransferResult());
}

TEST_F(RestoreWindow, ARestoreThatMayNotBootEndsWithAWarning) {
  // The source carries the SYSLINUX name and the damaged loader.
  const std::string image = Image(true);
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()}};
  BlankDisk(dir.File("drives/stick.img"), 64ull << 20);
  TMainForm form(view, image);
  form.SetDiskAccessCheck([](const std::string&) { return true; });
  form.FormShow();
  Idle(form);
  Burn(form);
  EXPECT_TRUE(form.TransferResult());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].kind, TMessageBoxKind::Warning);
  // The warning starts with the usual Finished text and adds the boot warning after a blank line.
  EXPECT_EQ(view.messages[0].text.rfind("Finished\n\n", 0), 0u) << view.messages[0].text;
  EXPECT_NE(view.messages[0].text.find("may not boot"), std::string::npos) << view.messages[0].text;
}

TEST_F(RestoreWindow, TheBareModuleEndsInTheErrorDialog) {
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()}};
  BlankDisk(dir.File("drives/stick.img"), 64ull << 20);
  const std::string module = dir.File("Vidodivi.exe");
  // The module is copied with no image behind it, so the burn must end in the error dialog, with
  // no message box.
  std::filesystem::copy_file(VELLORAN_BINARY_DIR "/app/RedarOvu/Kestrova/SFX/Vidodivi.exe", module);
  TMainForm form(view, module);
  form.FormShow();
  Idle(form);
  Burn(form);
  EXPECT_FALSE(form.TransferResult());
  ASSERT_EQ(view.errorDialogs.size(), 1u);
  EXPECT_NE(view.errorDialogs[0].find("image file"), std::string::npos) << view.errorDialogs[0];
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(view.enabled);
}

TEST_F(RestoreWindow, ClosingDuringARestoreStopsItAndClosesOnceItEnded) {
  const std::string image = Image();
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()}};
  BlankDisk(dir.File("drives/stick.img"), 64ull << 20);
  TMainForm form(view, image);
  form.FormShow();
  Idle(form);
  // No Idle here: the restore is still running when the window is asked to close.
  form.BitBtn1Click();
  ASSERT_TRUE(form.InProgress());
  view.answerYes = false;
  // Answering No keeps both the restore and the window.
  EXPECT_FALSE(form.FormCloseQuery());
  view.answerYes = true;
  // Answering Yes stops the restore, but closing waits for it to end, so FormCloseQuery still
  // refuses.
  EXPECT_FALSE(form.FormCloseQuery());
  EXPECT_FALSE(view.closed);
  Idle(form);
  EXPECT_FALSE(form.TransferResult());
  ASSERT_EQ(view.errorDialogs.size(), 1u);
  EXPECT_NE(view.errorDialogs[0].find("the drive is incomplete"), std::string::npos) << view.errorDialogs[0];
  // Once the stopped restore ended, the window closed itself; both close questions are in
  // messages.
  EXPECT_TRUE(view.closed);
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1].caption, "Stop the restore?");
}

TEST_F(RestoreWindow, SettingsSwitchTheLanguageAndTheLogButSaveNothing) {
  testsupport::EnvScope drives{{"VELLORAN_VIRTUAL_DRIVES", dir.File("drives").c_str()},
                               {"TMPDIR", dir.File("tmp").c_str()}};
  BlankDisk(dir.File("drives/stick.img"), 64ull << 20);
  TMainForm form(view, dir.File("Restore my stick"));
  form.FormShow();
  Idle(form);
  // The dialog stored Russian and the log; it applied no language itself.
  form.Options()->Data.SetLanguageID(1049);
  form.Options()->Data.SetLogsActive(true);
  // This differs from the stored language, so the caption below shows the form uses the stored
  // options, not this return value.
  view.settingsLastLanguage = 1033;
  // Label6Click runs the settings dialog; the caption and the first memo line show the stored
  // language was applied.
  form.Label6Click();
  EXPECT_EQ(view.burnCaption, "Записать");
  ASSERT_FALSE(view.memo.empty());
  EXPECT_EQ(view.memo[0], "Тип интерфейса: USB");
  form.Button1Click();
  Idle(form);
  form.FormDestroy();
  // Closing writes no options file, while the log switched on in settings left a file in tmp.
  EXPECT_FALSE(std::filesystem::exists(dir.File("Restore my stick.options.dat")));
  EXPECT_FALSE(std::filesystem::is_empty(dir.File("tmp")));
}

}  // namespace

// The wizard's logic without a display: its pages, guards and message boxes, the agreement, the default
// file name, the job details, the options dialog's store/apply/reset and the shutdown records, over a view
// that records what the window would show and the real services, drive search and virtual drives.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "collections/SHA1Calc.h"
#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/HeadlessDispatcherClass.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "support/DriveListRecorder.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/LanguageBoxRecorder.h"
#include "support/TempDir.h"
#include "support/TransferControlsRecorder.h"
#include "wizard/AgreementText.h"
#include "wizard/Main.h"
#include "wizard/Options.h"

namespace fs = std::filesystem;

namespace {

// One message box the form asked for, kept in the order it was asked.
struct Message {
  std::string caption, text;
  TMessageBoxKind kind;
};

// What the window would show, and the user's answers to come.
class RecordingView : public TMainFormView {
 public:
  void WindowCaptionSet(const std::string& Caption) override { caption = Caption; }
  void CaptionSet(TWizardControl Control, const std::string& Caption) override {
    captions[Control] = Caption;
  }
  void PageShow(uint32_t Page) override { page = Page; }
  void HeaderSet(const std::string& Title, const std::string&) override { title = Title; }
  void ButtonsSet(bool Back, bool Next, bool Exit) override { back = Back, next = Next, exit = Exit; }
  void NextFocus() override {}
  // Pages never set give an empty path; count() comes first because at() throws on a missing key.
  std::string PathText(uint32_t Page) const override { return paths.count(Page) ? paths.at(Page) : ""; }
  void PathTextSet(uint32_t Page, const std::string& Text) override { paths[Page] = Text; }
  TDriveListView& DriveList(uint32_t Page) override {
    // The backup source page gets backupDrives and every other page gets restoreDrives, so
    // DrivesListed must be given the list of the page that is showing.
    return Page == kPageBackupSource ? backupDrives : restoreDrives;
  }
  void JobDetailsSet(const std::vector<std::string>& Lines) override { details = Lines; }
  // All three labels share one recorder, so only the text written last is kept.
  TTransferLabel& StatusLabel() override { return label; }
  TTransferLabel& DescriptionLabel() override { return label; }
  TTransferLabel& PercentLabel() override { return label; }
  TTransferProgressBar& ProgressBar() override { return bar; }
  void TimesSet(const std::string&) override {}
  void ErrorLinesSet(const std::vector<std::string>& Lines) override { errors = Lines; }
  void AgreementTextSet(const std::string& Html) override { agreement = Html; }
  void AgreementChecksSet(bool a, bool ae, bool s, bool se) override {
    accept = a, acceptEnabled = ae, statistics = s, statisticsEnabled = se;
  }
  bool AcceptChecked() const override { return accept; }
  bool StatisticsChecked() const override { return statistics; }
  void NextEnable(bool Enable) override { next = Enable; }
  TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                TMessageBoxButtons Buttons) override {
    messages.push_back({Caption, Text, Kind});
    // Boxes with only OK get Ok without using up an answer. Other boxes take the next queued
    // answer, or No once the queue is empty, so a test that queues nothing declines every
    // question.
    if (Buttons == TMessageBoxButtons::Ok) return TMessageBoxResult::Ok;
    const TMessageBoxResult answer = answers.empty() ? TMessageBoxResult::No : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  // Both file dialogs act as cancelled, so paths reach the form only through PathTextSet or the
  // paths map.
  std::optional<std::string> SaveDialog(const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> OpenDialog(const TFileDialogRequest&) override { return std::nullopt; }
  void OptionsDialogRun() override {}
  void DetailsDialogRun() override {}
  void AboutDialogRun() override {}
  void WindowClose() override { closed = true; }

  std::string caption, title, agreement;
  std::map<TWizardControl, std::string> captions;
  std::map<uint32_t, std::string> paths;
  uint32_t page = 0;
  bool back = false, next = false, exit = false, closed = false;
  bool accept = false, acceptEnabled = false, statistics = false, statisticsEnabled = false;
  testsupport::DriveListRecorder<> backupDrives, restoreDrives;
  std::vector<std::string> details, errors;
  std::vector<Message> messages;
  std::deque<TMessageBoxResult> answers;
  testsupport::TransferLabelRecorder label;
  testsupport::TransferProgressBarRecorder bar;
};

class NeverContinue : public TExceptionActionRequester {
 public:
  // Keeps each message and answers false to every request to continue.
  bool ContinueRequest(const std::string& ExMessage) override {
    shown.push_back(ExMessage);
    return false;
  }
  std::vector<std::string> shown;
};

class WizardLogic : public ::testing::Test {
 protected:
  // env_ is declared after home_, sysfs_ and drives_, so those folders already exist when their
  // paths go into the environment.
  WizardLogic()
      : env_({{"HOME", home_.Path().c_str()},
              {"VELLORAN_SYSFS_ROOT", sysfs_.Path().c_str()},
              {"VELLORAN_VIRTUAL_DRIVES", drives_.Path().c_str()}}) {
    // The dispatcher is installed before the form exists, so the form's hand-overs queue in
    // dispatcher_, where DrivesListed and RunUntil work them off.
    MainThreadDispatcherInstall(&dispatcher_);
    form_ = MakeForm();
  }
  ~WizardLogic() override {
    // The form is released while its dispatcher is still installed. Then every volume left in the
    // shared VolumeTable is removed, so the next test starts with no drives.
    form_.reset();
    MainThreadDispatcherInstall(nullptr);
    for (const platform::VolumeEntry& entry : platform::VolumeTable::Instance().Volumes())
      platform::VolumeTable::Instance().RemoveDisk(entry.DiskPath);
  }

  // A form with the program's services, as the load thread leaves them.
  std::unique_ptr<TMainForm> MakeForm() {
    // view_ and requester_ are declared before form_, so they outlive every form built on them.
    auto form = std::make_unique<TMainForm>(view_, requester_);
    TProgramServices& s = form->Services;
    s.ProgramInfo = std::make_unique<TProgramInfo>();
    s.ProgramInfo->DataSet(ProductProgramInfoData(TProductProgram::Velloran));
    s.TempVariables = std::make_unique<TTempVariables>();
    s.ProgramLog = std::make_unique<TProgramLog>();
    // Records stay in memory only, and LogTexts reads them from there.
    s.ProgramLog->SetLogToFile(false);
    s.ProgramLog->SetLogToMemory(true);
    s.ProgramLog->SetLogLavel(2);
    s.Options = std::make_unique<TOptions>();
    // Every form of a test uses the same options folder, so a second MakeForm finds what the first
    // one saved there.
    s.Options->SetFolderPath(options_.Path() + "/");
    s.Options->Load();
    s.LanguageWorks = std::make_unique<TLanguageWorks>();
    s.LanguageWorks->SetWorkBy(kLanguageWorkByResources);
    s.LanguageWorks->LanguageFind();
    s.LanguageWorks->LanguageLoad(1033);
    s.Compatibility = std::make_unique<TCompatibility>();
    CompatibilityBuildListsAdd(*s.Compatibility);
    // These globals point into this form's services. When a test assigns MakeForm() to form_, the
    // new form is built and the globals repointed before the old form is released.
    ProgramInfo = s.ProgramInfo.get();
    TempVariables = s.TempVariables.get();
    ProgramLog = s.ProgramLog.get();
    LanguageWorks = s.LanguageWorks.get();
    Compatibility = s.Compatibility.get();
    const std::string agreement = testsupport::ReadFileBytes(AgreementPath());
    // The digest is taken when the form is made. Text appended to the file later no longer matches
    // it, which is what the altered-agreement test relies on.
    form->SetAgreement(AgreementPath(), SHA1DigestToStr(SHA1Buffer(agreement.data(), agreement.size())));
    form->LanguageSet();
    form->LocalVariablesReset();
    form->AgreementAcceptanceLoad();
    // The order leaves the form as the load thread would: language, variables reset, stored
    // acceptance loaded, and then the first page shown.
    form->OnWizardPageShow();
    return form;
  }
  std::string AgreementPath() {
    const std::string path = options_.File("EULA EnUS.rtf");
    // Copies the agreement only once per test, so a change made to the copy stays for the next
    // read.
    if (!fs::exists(path)) fs::copy_file(VELLORAN_SOURCE_DIR "/src/wizard/resources/EULA EnUS.rtf", path);
    return path;
  }
  // Runs the hand-overs until the current drive page has listed its drives.
  void DrivesListed(testsupport::DriveListRecorder<>& list) {
    dispatcher_.RunUntil([&] {
      // Waits until the list is enabled, has entries, and its first entry is not the "Updating"
      // placeholder of a running search.
      return list.enabled && !list.list.empty() && list.list[0].find("Updating") == std::string::npos;
    });
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    // Replays the memory log through the enumeration callback and collects each record's More text
    // in order.
    ProgramLog->SetOnWholeLogEnumeration(
        [&](const TLogRecord& record) { texts.push_back(record.Info.More); });
    ProgramLog->WholeLogEnumerateNow();
    return texts;
  }
  void AcceptTheAgreement() {
    // Welcome to agreement; ticking Accept and the click enable Next, which leads on to the
    // operation page.
    form_->OnWizardNext();
    view_.accept = true;
    form_->AcceptClick();
    form_->OnWizardNext();
  }

  testsupport::TempDir home_, sysfs_, drives_, options_;
  testsupport::EnvScope env_;
  THeadlessDispatcher dispatcher_;
  RecordingView view_;
  NeverContinue requester_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace

TEST_F(WizardLogic, AFirstRunGoesThroughTheAgreementAndLaterRunsSkipIt) {
  EXPECT_EQ(view_.page, kPageWelcome);
  EXPECT_EQ(view_.title, "Welcome to Kestrova Velloran");
  EXPECT_FALSE(view_.back);
  EXPECT_EQ(view_.captions[TWizardControl::NextButton], "Next >");
  form_->OnWizardNext();
  ASSERT_EQ(view_.page, kPageAgreement);
  EXPECT_NE(view_.agreement.find("<b>1. What you may do.</b>"), std::string::npos);
  EXPECT_TRUE(view_.acceptEnabled);
  EXPECT_FALSE(view_.next);
  EXPECT_FALSE(view_.statisticsEnabled);
  // Next stays disabled, and calling it anyway does not leave the agreement page.
  form_->OnWizardNext();  // not accepted: stays
  EXPECT_EQ(view_.page, kPageAgreement);
  view_.accept = true;
  form_->AcceptClick();
  EXPECT_TRUE(view_.next);
  EXPECT_TRUE(view_.statisticsEnabled);
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageOperation);
  // Previous from the operation page goes back to welcome, past the agreement.
  form_->OnWizardPrevious();
  EXPECT_EQ(view_.page, kPageWelcome);

  // The next run remembers the acceptance.
  form_ = MakeForm();
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageOperation);
}

TEST_F(WizardLogic, AnAlteredAgreementCannotBeAccepted) {
  // Changing the file after MakeForm makes its contents differ from the digest the form was given.
  std::ofstream(AgreementPath(), std::ios::app) << "{\\b You also agree to something else.}";
  form_->OnWizardNext();
  ASSERT_EQ(view_.page, kPageAgreement);
  EXPECT_FALSE(view_.accept || view_.acceptEnabled || view_.statistics || view_.statisticsEnabled);
  // Setting the tick directly, without AcceptClick, is still not enough for Next.
  view_.accept = true;  // even a tick that slipped through leads nowhere
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageAgreement);
  const auto texts = LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Log - EULA - Can not find file"), texts.end());
}

TEST_F(WizardLogic, BackupPageGuardsAndJobDetails) {
  AcceptTheAgreement();
  // No drive at all: refused with the warning, the page stays.
  form_->CreateClick();
  form_->RegularClick();
  ASSERT_EQ(view_.page, kPageBackupSource);
  DrivesListed(view_.backupDrives);
  EXPECT_EQ(view_.backupDrives.list, std::vector<std::string>{"No devices found"});
  const std::string name = view_.paths[kPageBackupSource];
  // The default name is the documents path plus "Auto", the date and time in digits, and .qimg.
  EXPECT_TRUE(std::regex_match(name, std::regex(TempVariables->Data().MyDocumentsPath +
                                                "Auto \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.qimg")))
      << name;
  // With only the "No devices found" entry, Next refuses with a warning box.
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageBackupSource);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "No drives");
  EXPECT_EQ(view_.messages[0].kind, TMessageBoxKind::Warning);

  // A drive arrives; Refresh lists it. An existing target asks; No stays and lists again, Yes goes on.
  testsupport::FatImageOptions options;
  options.FatBits = 16;
  options.VolumeBytes = 20ull << 20;
  // The image is created after the first search, so it shows only after Refresh starts a new
  // search.
  testsupport::FatImageBuilder stick(drives_.File("stick.img"), options);
  form_->RefreshClick();
  DrivesListed(view_.backupDrives);
  ASSERT_EQ(view_.backupDrives.list.size(), 1u);
  const std::string existing = home_.File("existing.qimg");
  testsupport::WriteFileBytes(existing, "old");
  view_.paths[kPageBackupSource] = existing;
  // First Next: the overwrite question gets No, the page stays and a new search disables the list.
  // Second Next: after that search ends, Yes leads to the summary.
  view_.answers = {TMessageBoxResult::No, TMessageBoxResult::Yes};
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageBackupSource);
  EXPECT_EQ(view_.messages.back().text,
            "Selected file already exists. Do you want to override the file with new image?");
  EXPECT_FALSE(view_.backupDrives.enabled);  // the list is searched again
  DrivesListed(view_.backupDrives);
  form_->OnWizardNext();
  ASSERT_EQ(view_.page, kPageSummary);
  const std::vector<std::string> expected = {
      "User choise:",
      "1. Create new USB Image",
      "2. Create regular Image file",
      "      Save to:" + existing,
      "      Drive letter:D:",
      "     Device name:" + platform::CanonicalDiskPath(stick.ImagePath())};
  EXPECT_EQ(view_.details, expected);

  // Back to the operations; the self-extracting type gets its own extension.
  form_->OnWizardPrevious();
  EXPECT_EQ(view_.page, kPageOperation);
  form_->CreateClick();
  form_->SelfExtractingClick();
  // Only the last four characters are checked, so the name can keep its stem while its extension
  // changes.
  EXPECT_EQ(view_.paths[kPageBackupSource].substr(view_.paths[kPageBackupSource].size() - 4), ".exe");
  DrivesListed(view_.backupDrives);
}

TEST_F(WizardLogic, RestorePageGuardsAndTheRepartitionQuestion) {
  AcceptTheAgreement();
  testsupport::FatImageOptions options;
  options.FatBits = 16;
  options.VolumeBytes = 20ull << 20;
  testsupport::FatImageBuilder used(drives_.File("used.img"), options);
  // A volume in used.img makes the later replace question appear.
  form_->RestoreClick();
  ASSERT_EQ(view_.page, kPageRestoreTarget);
  EXPECT_EQ(view_.paths[kPageRestoreTarget], "");
  DrivesListed(view_.restoreDrives);
  struct Case {
    std::string path;
    const char* text;
  };
  // An empty path and a missing file are each refused with an error box. Each refusal searches the
  // drives again, so the loop waits for the list before the next case.
  const Case refusals[] = {{"", "File path is empty. Please select the file you want to restore."},
                           {home_.File("missing.qimg"), "Selected file doesn't exists"}};
  for (const Case& refusal : refusals) {
    view_.paths[kPageRestoreTarget] = refusal.path;
    form_->OnWizardNext();
    EXPECT_EQ(view_.page, kPageRestoreTarget);
    EXPECT_EQ(view_.messages.back().text, refusal.text);
    EXPECT_EQ(view_.messages.back().kind, TMessageBoxKind::Error);
    DrivesListed(view_.restoreDrives);
  }
  const std::string image = home_.File("image.qimg");
  // Any file that exists passes this page's check; its contents are judged only when the transfer
  // runs.
  testsupport::WriteFileBytes(image, "an image");
  view_.paths[kPageRestoreTarget] = image;
  form_->OnWizardNext();
  ASSERT_EQ(view_.page, kPageSummary);
  EXPECT_EQ(view_.details[1], "1. Restore new USB Image");
  EXPECT_EQ(view_.details[2], "Restore from file:" + image);

  // The drive holds a volume: with the default level the user is asked, and No stays on the summary.
  const size_t before = view_.messages.size();
  view_.answers = {TMessageBoxResult::No};
  // Default level: Next on the summary asks about replacing the drive, and the No from the queue
  // keeps the page.
  form_->OnWizardNext();
  EXPECT_EQ(view_.page, kPageSummary);
  ASSERT_EQ(view_.messages.size(), before + 1);
  EXPECT_EQ(view_.messages.back().caption, "Replace everything on the drive?");
  EXPECT_NE(view_.messages.back().text.find("Virtual USB drive used.img (21.00 Mb), D:\\"), std::string::npos)
      << view_.messages.back().text;
  // Never asking: no question (the transfer then starts and fails on the false image).
  form_->Services.Options->Data.SetFormatWarinigLavel(2);
  form_->OnWizardNext();
  EXPECT_EQ(view_.messages.size(), before + 1);
  EXPECT_EQ(view_.page, kPageWorking);
  // The transfer ends on the false image, and the hand-overs switch to the failed page with error
  // lines.
  dispatcher_.RunUntil([&] { return view_.page == kPageFailed; });
  EXPECT_FALSE(view_.errors.empty());
}

TEST_F(WizardLogic, ShutdownWritesItsRecordsInOrderAndSavesTheOptions) {
  form_->Services.ProgramLog->SetLogDirectory(options_.Path() + "/Logs/");
  form_->Services.ProgramLog->SetLogToFile(true);
  // FormDestroy writes its records to the Logs folder and clears the global ProgramLog pointer.
  form_->FormDestroy();
  EXPECT_EQ(ProgramLog, nullptr);
  std::string log;
  for (const auto& entry : fs::directory_iterator(options_.File("Logs"))) {
    const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
    // Same decoding as the desktop's Log: the first two bytes are dropped and the rest read as
    // UTF-16LE.
    log += platform::Utf16LEBytesToUtf8(bytes.data() + 2, bytes.size() - 2);
  }
  const size_t down = log.find("Shutting down"), saving = log.find("Saving parameters"),
               saved = log.find("Data file saved"), unloading = log.find("Unloading language"),
               ended = log.find("Application termainated");
  // Each record must come after the one before it. A missing record gives npos, the largest value,
  // which breaks the chain unless it is the last.
  EXPECT_TRUE(down < saving && saving < saved && saved < unloading && unloading < ended) << log;
  EXPECT_EQ(fs::file_size(options_.File("options.dat")), 1684u);
}

TEST(OptionsForm, StoreApplyAndResetReachTheOptionsAndTheLanguage) {
  TLanguageWorks languages;
  languages.SetWorkBy(kLanguageWorkByResources);
  languages.LanguageFind();
  languages.LanguageLoad(1033);
  TOptions options;
  testsupport::LanguageBoxRecorder box;
  std::vector<uint32_t> applied;
  // The callback records each ID it gets and reloads that language, so the test can check which
  // IDs were applied and when.
  TOptionsForm form(options, languages, box, [&](uint32_t ID) {
    applied.push_back(ID);
    languages.LanguageReload(ID);
  });
  TOptionsFormControls controls;
  form.ControlsLoad(controls);
  ASSERT_EQ(box.items.size(), 2u);
  EXPECT_EQ(controls.FormatLevel, 1);
  EXPECT_TRUE(controls.UseLogs);

  // OK stores without applying a language; Apply applies a changed one once.
  box.index = 1 - box.index;
  controls.FormatLevel = 2;
  controls.LogLevel = 2;
  // Store writes all three values into options.Data but applies no language, so applied stays
  // empty.
  form.ControlsStore(controls);
  EXPECT_EQ(options.Data.LanguageID(), 1049u);
  EXPECT_EQ(options.Data.FormatWarinigLavel(), 2);
  EXPECT_EQ(options.Data.LogsLavel(), 2);
  EXPECT_TRUE(applied.empty());
  form.Apply(controls);
  // The second Apply finds no change, so 1049 is applied only once.
  form.Apply(controls);
  EXPECT_EQ(applied, std::vector<uint32_t>{1049});
  EXPECT_EQ(languages.StringGet(0, "Setup Dialog - Window title"), "Настройки приложения");

  // Reset goes back to the default language and shows the options again.
  controls.Captcha = true;
  // Reset makes the language 1033 again and applies it through the callback, then loads the
  // options back into the controls.
  form.Reset(controls);
  EXPECT_EQ(options.Data.LanguageID(), 1033u);
  EXPECT_EQ(applied, (std::vector<uint32_t>{1049, 1033}));
  EXPECT_TRUE(options.Data.CAPTCHAUse());
  EXPECT_TRUE(controls.Captcha);
  EXPECT_EQ(box.items[box.index].find("English") != std::string::npos, true) << box.items[box.index];
}

TEST(AgreementText, ParagraphsAndBoldWithoutTheRtfMarkup) {
  const std::string html = AgreementRtfToHtml(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}\\f0 {\\b Title}\\par Plain \\'93quoted\\'94 "
      "\\b bold\\b0  <tag> \\u1055?\\par}");
  EXPECT_EQ(html,
            "<p><b>Title</b></p>\n<p>Plain \xE2\x80\x9Cquoted\xE2\x80\x9D <b>bold</b> &lt;tag&gt; "
            "\xD0\x9F</p>\n<p></p>");
}

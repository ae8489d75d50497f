/*
 * Drives the wizard's pages. LocalVariables.WindowNumber holds the current page. Each navigation
 * handler calls OnWizardPageLeave, which saves the path typed on a drive page and stops the drive
 * list. It then changes the page and calls OnWizardPageShow, which sets the header and buttons,
 * attaches the drive list and runs that page's setup. Create or Restore builds a TTransferProfile,
 * which the drive choice and path pages fill in. On the working page the profile is handed to a
 * self-freeing TTransferClassThread, whose end handler moves the wizard to the finished or failed
 * page. Acceptance of the agreement is stored as the agreement file's SHA-1 in a mark file.
 */
#include "wizard/Main.h"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "collections/SHA1Calc.h"
#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "discovery/DriveInformationClassHeaders.h"
#include "gui/RepartitionQuestion.h"
#include "language/LanguageClass.h"
#include "log/ExceptionActionClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "transfer/TransferClassThread.h"
#include "wizard/AgreementText.h"

namespace {

std::string T(const std::string& key) { return LanguageText(key); }

// "YYYY-MM-DD HH-MM-SS" in local time.
std::string DateTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // Hyphens instead of colons keep the stamp usable inside the default file names built below.
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
  return text;
}

// Formats seconds as hours, minutes and seconds, with hours not wrapped. For example, 3725 gives
// 3725/3600=1, 3725/60%60=2 and 3725%60=5, so "01:02:05". 90000 gives "25:00:00".
std::string Duration(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// The transfer thread's labels on the working page, also feeding the elapsed-time line.
class TTimedBar : public TTransferProgressBar {
 public:
  TTimedBar(TTransferProgressBar& Bar, std::function<void(uint32_t)> Moved)
      : bar_(Bar), moved_(std::move(Moved)) {}
  // Forwards the position to the real bar first, then reports it so the elapsed and remaining
  // times refresh on every move.
  void SetPosition(uint32_t Position) override {
    bar_.SetPosition(Position);
    moved_(Position);
  }

 private:
  TTransferProgressBar& bar_;
  std::function<void(uint32_t)> moved_;
};

}  // namespace

TMainForm::TMainForm(TMainFormView& FormView, TExceptionActionRequester& ExceptionRequester)
    : View(FormView), FExceptionRequester(ExceptionRequester) {
  FDriveList.SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  // Ignored until a profile exists. The chosen drive's record is copied so RepartitionConfirmed
  // can still read it after the list is cleared on leaving the page.
  FDriveList.SetOnDriveChosen([this](const std::string& Path, char Letter) {
    if (!LocalVariables.TransferProfile) return;
    LocalVariables.TransferProfile->SetPhysicalDrivePath(Path);
    LocalVariables.TransferProfile->SetDriveLetter(Letter);
    if (const TFullDriveinformation* drive = FDriveList.SelectedDrive()) FChosenDrive = *drive;
  });
  FDriveList.SetOnListFilled([this] { LocalVariables.IsDrivesInfoEmpty = FDriveList.IsDrivesInfoEmpty(); });
}

// Detaches the drive list from the view's controls before the form's members are destroyed.
TMainForm::~TMainForm() { FDriveList.SetView(nullptr); }

void TMainForm::SetAgreement(const std::string& Path, const std::string& Sha1Hex) {
  FAgreementPath = Path;
  FAgreementSha1 = Sha1Hex;
}

void TMainForm::LocalVariablesReset() {
  LocalVariables.WindowNumber = kPageWelcome;
  LocalVariables.ApplicationLoading = false;
  // Resetting the agreement state also clears acceptance, so it is read again later.
  LocalVariables.EULA = TEULA{};
  LocalVariables.IsDrivesInfoEmpty = false;
}

void TMainForm::LanguageSet() {
  const std::pair<TWizardControl, const char*> captions[] = {
      {TWizardControl::BackButton, "First start wizard - Whole pages - Previous Button"},
      {TWizardControl::NextButton, "First start wizard - Whole pages - Next Button"},
      {TWizardControl::ExitButton, "First start wizard - Whole pages - Exit button"},
      {TWizardControl::AboutLink, "Main Widow - About link"},
      {TWizardControl::WelcomeLabel, "First start wizard - Page 1 - Press Next to continue to Vessaline"},
      {TWizardControl::AcceptCheck, "First start wizard - Page 2 - I accept"},
      {TWizardControl::StatisticsCheck, "First start wizard - Page 2 - I agree to send data"},
      {TWizardControl::AgreementUpperLabel, "Kestrova EULA Form - String 1"},
      {TWizardControl::DetailsLink, "First start wizard - Page 2 - Send data details"},
      {TWizardControl::CreateButton, "Main Wizard - Create image"},
      {TWizardControl::RestoreButton, "Main Wizard - Restore image"},
      {TWizardControl::SettingsButton, "Main Wizard - Settings dialog"},
      {TWizardControl::SelfExtractingButton, "Main Wizard - create self-extracting image"},
      {TWizardControl::RegularButton, "Main Wizard - create regular image"},
      {TWizardControl::BackupDriveLabel, "Main Wizard - USB drive"},
      {TWizardControl::RestoreDriveLabel, "Main Wizard - USB drive"},
      {TWizardControl::BackupPathLabel, "Main Wizard - Save to"},
      {TWizardControl::BackupRefreshButton, "Main Wizard - Refresh"},
      {TWizardControl::RestoreRefreshButton, "Main Wizard - Refresh"},
      {TWizardControl::BackupSelectButton, "Main Wizard - Select"},
      {TWizardControl::RestoreSelectButton, "Main Wizard - Select"},
      {TWizardControl::RestorePathLabel, "Main Wizard - Image"},
      {TWizardControl::WorkingLabel, "Main Wizard - Please wait working"},
      {TWizardControl::FinishedLabel, "Main Wizard - Finished"},
      {TWizardControl::CompletedLabel, "Main Wizard - All operations completed OK"},
      {TWizardControl::ErrorLabel, "Main Wizard - An error has occured"},
      {TWizardControl::GoodByeLabel, "Main Wizard - Thank you for using Vessaline Good by"},
  };
  // Several controls share one key, such as both Refresh buttons and both Select buttons.
  for (const auto& [control, key] : captions) View.CaptionSet(control, T(key));
  std::string welcome;
  // The welcome memo is built from keys "String 1" to "String 5", joined with newlines.
  for (int line = 1; line <= 5; ++line) {
    if (line > 1) welcome += "\n";
    welcome += T("First start wizard - Page 1 - About Vessaline text - String " + std::to_string(line));
  }
  View.CaptionSet(TWizardControl::WelcomeMemo, welcome);
  // The page's title and the drive list's own entries follow the language too.
  if (!LocalVariables.ApplicationLoading) PageButtonsAndHeader();
}

// Pushes translated column and action-type names into the log, and version labels into the program
// info. Each is skipped when that service was not created.
void TMainForm::LanguageLoadedFor3rdClasses() {
  if (TProgramLog* log = Services.ProgramLog.get()) {
    log->SetLanguageStringTableType(LanguageText("LogShow Form - Table - Type", 633));
    log->SetLanguageStringTableDate(LanguageText("LogShow Form - Table - Date", 631));
    log->SetLanguageStringTableTime(LanguageText("LogShow Form - Table - Time", 632));
    log->SetLanguageStringTableSource(LanguageText("LogShow Form - Table - Source", 634));
    log->SetLanguageStringTableCode(LanguageText("LogShow Form - Table - Code", 635));
    log->SetLanguageStringTableText(LanguageText("LogShow Form - Table - Text", 636));
    log->SetLanguageStringActionTypeUndefined(LanguageText("LogShow Form - Action Type - Undefined", 637));
    log->SetLanguageStringActionTypeInfo(LanguageText("LogShow Form - Action Type - Info", 638));
    log->SetLanguageStringActionTypeWarning(LanguageText("LogShow Form - Action Type - Warning", 640));
    log->SetLanguageStringActionTypeError(LanguageText("LogShow Form - Action Type - Error", 639));
    log->SetLanguageStringActionTypeUnknown(LanguageText("LogShow Form - Action Type - Unknown", 641));
  }
  if (TProgramInfo* info = Services.ProgramInfo.get()) {
    info->Language().CodeName = "Code name";
    info->Language().Version = LanguageText("About - ProgramHeader - version", 334);
    info->Language().VersuionOf = LanguageText("About - ProgramHeader - of", 335);
  }
}

// The reloaded ID is remembered so SettingsClick can tell whether a later dialog changed it.
// LanguageSet then recaptions everything.
void TMainForm::LanguageApply(uint32_t ID) {
  Services.LanguageWorks->LanguageReload(ID);
  FLanguageID = ID;
  LanguageSet();
}

void TMainForm::PageButtonsAndHeader() {
  struct TPage {
    const char* Title;
    bool TitleIsKey;
    const char* Subtitle;
    bool Back, Next, Exit;
  };
  // Row n-1 serves page number n, so the rows must follow the numeric values of the kPage
  // constants. Titles whose TitleIsKey is false are shown as written, untranslated.
  static const TPage pages[] = {
      {"First start wizard - Page 1 - Top string 1", true,
       "First start wizard - Page 1 - What is code name Vessaline", false, true, true},
      {"Main Wizard - What operation do you want to process", true, nullptr, true, false, true},
      {"Main Wizard - Select type of image", true, nullptr, true, false, true},
      {"Main Wizard - Select USB drive you want to backup", true, nullptr, true, true, true},
      {"Main Wizard - Select USB drive you want to restore to", true, nullptr, true, true, true},
      {"Main Wizard - Carefully check all job details and click Start to process the job", true, nullptr,
       true, true, true},
      {"Main Wizard - Transfer Works - Please wait label", true, nullptr, false, false, false},
      {"Finished", false, nullptr, true, true, true},
      {"Finished with error", false, nullptr, true, true, true},
      {"Good by!", false, nullptr, true, false, true},
      {"First start wizard - Page 2 - Top string 1", true, "First start wizard - Page 2 - Top string 2", true,
       true, true},
  };
  const uint32_t number = LocalVariables.WindowNumber;
  // A page number of 0 or above 11 leaves the header and buttons unchanged.
  if (number < 1 || number > 11) return;
  const TPage& page = pages[number - 1];
  View.ButtonsSet(page.Back, page.Next, page.Exit);
  View.HeaderSet(page.TitleIsKey ? T(page.Title) : page.Title, page.Subtitle ? T(page.Subtitle) : "");
}

void TMainForm::DriveListAttach() {
  const uint32_t page = LocalVariables.WindowNumber;
  const bool drivePage = page == kPageBackupSource || page == kPageRestoreTarget;
  // Only the two drive pages get a list view. On every other page the list is detached from any
  // control. Without options, only USB drives are listed.
  FDriveList.SetView(drivePage ? &View.DriveList(page) : nullptr);
  FDriveList.SetEnumerateUSBOnly(Services.Options ? Services.Options->Data.EnumerateUSBOnly() : true);
}

void TMainForm::OnWizardPageShow() {
  PageButtonsAndHeader();
  DriveListAttach();
  switch (LocalVariables.WindowNumber) {
    case kPageBackupSource:
      View.PathTextSet(kPageBackupSource, DefaultFileName());
      DriveListRestart();
      break;
    case kPageRestoreTarget:
      DriveListRestart();
      View.PathTextSet(kPageRestoreTarget, "");
      break;
    case kPageSummary:
      JobDetailsFill();
      break;
    case kPageAgreement:
      AgreementPrepare();
      break;
    default:
      break;
  }
  // The page is shown only after its setup is done. The transfer starts after the working page is
  // visible.
  View.PageShow(LocalVariables.WindowNumber);
  if (LocalVariables.WindowNumber == kPageWorking) TransferStart();
}

void TMainForm::DriveListRestart() {
  // Controls are disabled while the search runs, and device notifications are registered so the
  // list can follow drives as they are plugged in or removed.
  FDriveList.DriveControlsEnable(false);
  FDriveList.DeviceNotificationRegister();
  FDriveList.DriveSearchStart();
}

// Called before every page change. It acts only on the two drive pages: it stores the typed path
// into the profile, then clears the list and unregisters notifications.
void TMainForm::OnWizardPageLeave() {
  const uint32_t page = LocalVariables.WindowNumber;
  if (page != kPageBackupSource && page != kPageRestoreTarget) return;
  if (LocalVariables.TransferProfile) {
    if (page == kPageBackupSource)
      LocalVariables.TransferProfile->SetBackupSaveToFileFullPath(View.PathText(page));
    else
      LocalVariables.TransferProfile->SetRestoreFileFullPath(View.PathText(page));
  }
  FDriveList.Clear();
  FDriveList.DeviceNotificationUnregister();
}

void TMainForm::OnWizardNext() {
  OnWizardPageLeave();
  uint32_t& page = LocalVariables.WindowNumber;
  switch (page) {
    case kPageWelcome:
      // Once the agreement has been accepted, Welcome leads straight to the operation choice.
      page = LocalVariables.EULA.Acceped ? kPageOperation : kPageAgreement;
      break;
    case kPageAgreement:
      // Stays on the agreement page unless the file loaded and matched and the accept box is
      // checked. Acceptance is then written to the mark file.
      if (!LocalVariables.EULA.LoadedSuccessfully || !View.AcceptChecked()) return;
      LocalVariables.EULA.Acceped = true;
      AgreementAcceptanceSave();
      page = kPageOperation;
      break;
    case kPageBackupSource:
      if (!BackupSourceNext()) return;
      page = kPageSummary;
      break;
    case kPageRestoreTarget:
      if (!RestoreTargetNext()) return;
      page = kPageSummary;
      break;
    case kPageSummary:
      if (!SummaryNext()) return;
      page = kPageWorking;
      break;
    case kPageFinished:
    case kPageFailed:
      page = kPageGoodBye;
      break;
    // Pages without a Next step do nothing and are not shown again.
    default:
      return;
  }
  OnWizardPageShow();
}

bool TMainForm::BackupSourceNext() {
  if (FDriveList.IsDrivesInfoEmpty()) {
    View.MessageShow(T("Main Wizard - Transfer Works Check - No drives found caption"),
                     T("Main Wizard - Transfer Works Check - No drives for backup found"),
                     TMessageBoxKind::Warning, TMessageBoxButtons::Ok);
    return false;
  }
  const std::string path = View.PathText(kPageBackupSource);
  // An empty path or one that does not exist passes without a question. An existing file needs
  // Yes. Because OnWizardNext already cleared the list and unregistered notifications, staying on
  // the page must reattach and restart them.
  if (!path.empty() && platform::FileExists(path) &&
      View.MessageShow(T("Main Wizard - Transfer Works Check - Do you want to oveeride the file"),
                       T("Main Wizard - Transfer Works Check - File exists"), TMessageBoxKind::Warning,
                       TMessageBoxButtons::YesNo) != TMessageBoxResult::Yes) {
    DriveListAttach();
    DriveListRestart();
    return false;
  }
  return true;
}

bool TMainForm::RestoreTargetNext() {
  if (FDriveList.IsDrivesInfoEmpty()) {
    View.MessageShow(T("Main Wizard - Transfer Works Check - No drives found caption"),
                     T("Main Wizard - Transfer Works Check - No drives for restore found"),
                     TMessageBoxKind::Warning, TMessageBoxButtons::Ok);
    return false;
  }
  // An empty path is reported before a missing file is. Either error keeps the user on the page
  // and restarts the drive list, as in BackupSourceNext.
  const std::string path = View.PathText(kPageRestoreTarget);
  const char* caption = nullptr;
  const char* text = nullptr;
  if (path.empty()) {
    caption = "Main Wizard - Transfer Works Check - File path is empty caption";
    text = "Main Wizard - Transfer Works Check - File path is empty";
  } else if (!platform::FileExists(path)) {
    caption = "Main Wizard - Transfer Works Check - File doesnt exists Caption";
    text = "Main Wizard - Transfer Works Check - File doesnt exists";
  }
  if (caption == nullptr) return true;
  View.MessageShow(T(caption), T(text), TMessageBoxKind::Error, TMessageBoxButtons::Ok);
  DriveListAttach();
  DriveListRestart();
  return false;
}

bool TMainForm::SummaryNext() {
  const platform::OSVERSIONINFOW& os = Services.TempVariables->Data().OSInfo;
  // The running OS version is checked against the compatibility lists. Any mismatch blocks the
  // start.
  if (!Services.Compatibility->CompabilityCheck(os.dwMajorVersion, os.dwMinorVersion, os.dwBuildNumber, 0)) {
    View.MessageShow("", T("Run - Platform is incompatible"), TMessageBoxKind::Warning,
                     TMessageBoxButtons::Ok);
    return false;
  }
  // Root, or a user who may open the chosen disk for reading and writing (the disk's group, a virtual
  // drive of one's own).
  const std::string& disk = LocalVariables.TransferProfile->PhysicalDrivePath();
  // access tests the device path with the real user's rights. Read and write are both required.
  if (!Services.TempVariables->Data().IsAdmin && access(disk.c_str(), R_OK | W_OK) != 0) {
    View.MessageShow("", T("Log - Acceess rights - Need to b admin"), TMessageBoxKind::Warning,
                     TMessageBoxButtons::Ok);
    return false;
  }
  // Backups pass at this point. Restores also need the repartition question answered Yes, when it
  // is asked.
  return LocalVariables.TransferProfile->TransferType() != kTransferTypeRestore || RepartitionConfirmed();
}

bool TMainForm::RepartitionConfirmed() {
  // Without options, warning level 1 is used.
  const uint8_t level = Services.Options ? Services.Options->Data.FormatWarinigLavel() : 1;
  // The drive list was left with its page; the chosen drive's record was kept.
  if (!FChosenDrive || !RepartitionQuestionNeeded(level, *FChosenDrive)) return true;
  const std::string text = RepartitionQuestionText(*FChosenDrive);
  return View.MessageShow(T("Main Wizard - Repartition caption"), text, TMessageBoxKind::Warning,
                          TMessageBoxButtons::YesNo) == TMessageBoxResult::Yes;
}

void TMainForm::OnWizardPrevious() {
  OnWizardPageLeave();
  uint32_t& page = LocalVariables.WindowNumber;
  if (page == kPageWelcome) return;
  // From the operation or agreement page, Previous goes to Welcome. From every later page it goes
  // back to the operation choice, and the profile stays until the next Create or Restore.
  page = (page == kPageOperation || page == kPageAgreement) ? kPageWelcome : kPageOperation;
  OnWizardPageShow();
}

void TMainForm::CreateClick() {
  OnWizardPageLeave();
  // Each Create or Restore starts a fresh profile and forgets the previous chosen drive, so a
  // stale drive record cannot feed the repartition question.
  LocalVariables.TransferProfile = std::make_unique<TTransferProfile>();
  LocalVariables.TransferProfile->SetTransferType(kTransferTypeBackup);
  FChosenDrive.reset();
  LocalVariables.WindowNumber = kPageImageType;
  OnWizardPageShow();
}

void TMainForm::RestoreClick() {
  OnWizardPageLeave();
  LocalVariables.TransferProfile = std::make_unique<TTransferProfile>();
  LocalVariables.TransferProfile->SetTransferType(kTransferTypeRestore);
  FChosenDrive.reset();
  LocalVariables.WindowNumber = kPageRestoreTarget;
  OnWizardPageShow();
}

void TMainForm::SelfExtractingClick() {
  OnWizardPageLeave();
  // Relies on CreateClick having made the profile, since this page is reached only from the
  // image-type page.
  LocalVariables.TransferProfile->SetBackupCreateAs(kBackupCreateAsSelfExtracting);
  LocalVariables.WindowNumber = kPageBackupSource;
  OnWizardPageShow();
}

void TMainForm::RegularClick() {
  OnWizardPageLeave();
  LocalVariables.TransferProfile->SetBackupCreateAs(kBackupCreateAsRegular);
  LocalVariables.WindowNumber = kPageBackupSource;
  OnWizardPageShow();
}

void TMainForm::SettingsClick() {
  TOptions& options = *Services.Options;
  // The options hold the language in use; the dialog's Apply and Reset apply theirs at once, OK does not.
  FLanguageID = options.Data.LanguageID();
  View.OptionsDialogRun();
  // A language changed by the dialog's OK is applied here. The log settings are then reapplied and
  // the options saved, whatever the dialog did.
  if (options.Data.LanguageID() != FLanguageID) LanguageApply(options.Data.LanguageID());
  Services.ProgramLog->SetLogActive(options.Data.LogsActive());
  Services.ProgramLog->SetLogLavel(options.Data.LogsLavel());
  options.Save();
}

std::string TMainForm::DefaultFileName() const {
  const bool selfExtracting =
      LocalVariables.TransferProfile &&
      LocalVariables.TransferProfile->BackupCreateAs() == kBackupCreateAsSelfExtracting;
  // Produces MyDocumentsPath + "Auto <stamp>.exe" for self-extracting images, otherwise ".qimg".
  // MyDocumentsPath must end with a separator.
  return Services.TempVariables->Data().MyDocumentsPath + "Auto " + DateTimeStamp() + "." +
         (selfExtracting ? "exe" : "qimg");
}

void TMainForm::BackupSelectClick() {
  const bool selfExtracting =
      LocalVariables.TransferProfile->BackupCreateAs() == kBackupCreateAsSelfExtracting;
  TFileDialogRequest request;
  request.Folder = Services.TempVariables->Data().MyDocumentsPath;
  request.FileName = "Auto " + DateTimeStamp();
  request.DefaultExt = selfExtracting ? "exe" : "qimg";
  // Each filter is made of description|pattern pairs. Patterns within one entry are separated by
  // semicolons.
  request.Filter = selfExtracting ? "Bootable USB Executable Image Files|*.exe|All files|*.*"
                                  : "Bootable USB Image Files|*.qimg|All files|*.*";
  if (auto chosen = View.SaveDialog(request)) View.PathTextSet(kPageBackupSource, *chosen);
}

void TMainForm::RestoreSelectClick() {
  TFileDialogRequest request;
  request.Folder = Services.TempVariables->Data().MyDocumentsPath;
  request.Filter =
      "All Bootable USB Image Files|*.qimg;*.exe|Bootable USB Image Files|*.qimg|Bootable USB Executable "
      "Image "
      "Files|*.exe|All files|*.*";
  if (auto chosen = View.OpenDialog(request)) View.PathTextSet(kPageRestoreTarget, *chosen);
}

void TMainForm::RefreshClick() {
  FDriveList.DriveControlsEnable(false);
  FDriveList.DriveSearchStart();
}

void TMainForm::DriveChosen() { FDriveList.DriveDetailsShow(); }

void TMainForm::JobDetailsFill() {
  const TTransferProfile& profile = *LocalVariables.TransferProfile;
  const bool backup = profile.TransferType() == kTransferTypeBackup;
  std::vector<std::string> lines;
  lines.push_back(T("MainWizard - User Choise - User choise"));
  lines.push_back(T(backup ? "MainWizard - User Choise - Create new USB Image"
                           : "MainWizard - User Choise - Restore new USB Image"));
  if (backup) {
    lines.push_back(T(profile.BackupCreateAs() == kBackupCreateAsSelfExtracting
                          ? "MainWizard - User Choise - Create self-extracting Image"
                          : "MainWizard - User Choise - Create regular Image file"));
    lines.push_back(T("MainWizard - User Choise - Save to") + profile.BackupSaveToFileFullPath());
  } else {
    lines.push_back(T("MainWizard - User Choise - Restore from file") + profile.RestoreFileFullPath());
  }
  std::string letter;
  // A drive letter of 0 gives an empty letter, so the line ends with just ":".
  if (profile.DriveLetter() != 0) letter = std::string(1, profile.DriveLetter());
  lines.push_back(T("MainWizard - User Choise - Drive letter") + letter + ":");
  lines.push_back(T("MainWizard - User Choise - Device name") + profile.PhysicalDrivePath());
  View.JobDetailsSet(lines);
}

TTransferOptions TMainForm::TransferOptionsFromSettings() const {
  // Starts from the standard options for the program folder. When options exist, their frame,
  // cache, write-buffer and encryption settings override the defaults.
  TTransferOptions options = TransferOptionsStandard(Services.TempVariables->Data().ProgramStartPath);
  if (const TOptions* settings = Services.Options.get()) {
    options.FrameSize = settings->Data.FrameSize();
    options.FramesCacheApplicable = settings->Data.FramesCacheApplicable();
    options.WriteBufferEnabled = settings->Data.WriteBufferEnabled();
    options.WriteBufferSize = settings->Data.WriteBufferSize();
    options.Encryption = settings->Data.ContainerEncryption();
  }
  return options;
}

void TMainForm::TransferStart() {
  View.ProgressBar().SetPosition(0);
  View.TimesSet("");
  TTransferProfile& profile = *LocalVariables.TransferProfile;
  // A restore target without a volume gets the letter of the partition the restore creates.
  if (profile.TransferType() == kTransferTypeRestore && profile.DriveLetter() == 0)
    profile.SetDriveLetter(
        platform::VolumeTable::Instance().RegisterPartition(profile.PhysicalDrivePath(), 1));
  // The thread frees itself when it ends. LocalVariables.TransferClassThread is cleared in
  // TransferFinished, so the pointer must not be used after that. FTimedBar is a member because
  // the thread keeps only a raw pointer to it.
  auto* thread = new TTransferClassThread();
  LocalVariables.TransferClassThread = thread;
  thread->SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(TThreadPriority::tpNormal);
  thread->SetOnTerminate([this](TThread* Sender) { TransferFinished(Sender); });
  thread->TransferObj().SetTransferProfile(&profile);
  thread->TransferObj().SetTransferOptions(TransferOptionsFromSettings());
  thread->SetLabelA(&View.StatusLabel());
  thread->SetLabelB(&View.DescriptionLabel());
  thread->SetLabelP(&View.PercentLabel());
  FTimedBar = std::make_unique<TTimedBar>(View.ProgressBar(),
                                          [this](uint32_t Position) { TransferTimesShow(Position); });
  thread->SetProgressBar(FTimedBar.get());
  thread->SetLog(Services.ProgramLog.get());
  // The start time is taken just before Start, so the first position report already has a base.
  FTransferStarted = std::chrono::steady_clock::now();
  thread->Start();
}

void TMainForm::TransferTimesShow(uint32_t Position) {
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FTransferStarted)
          .count();
  std::string text = T("Main Wizard - Elapsed time") + Duration(elapsed);
  // Data moves between 60 and 980; an estimate is shown once a few percent of it are done.
  if (Position >= 100 && Position < 980) {
    // Position 520 with 100 s elapsed gives done=(520-60)/920=0.5 and time left 100*0.5/0.5=100 s,
    // shown as "00:01:40". Below 100 or from 980 up, only the elapsed time is shown.
    const double done = (Position - 60) / 920.0;
    text +=
        "    " + T("Main Wizard - Time left") + Duration(static_cast<int64_t>(elapsed * (1 - done) / done));
  }
  View.TimesSet(text);
}

void TMainForm::TransferFinished(TThread* Sender) {
  // The result is read before the pointer is cleared. The cleared pointer is what CloseQuery uses
  // to see that no transfer is running.
  auto* thread = static_cast<TTransferClassThread*>(Sender);
  LocalVariables.TransferResult = thread->OperationResult();
  LocalVariables.TransferClassThread = nullptr;
  LocalVariables.TransferProfile.reset();
  View.ButtonsSet(true, true, true);
  // The bar is set to its end and 100% whether the transfer succeeded or failed.
  View.ProgressBar().SetPosition(1000);
  View.PercentLabel().SetCaption("100%");
  if (LocalVariables.TransferResult) {
    LocalVariables.WindowNumber = kPageFinished;
  } else {
    LocalVariables.WindowNumber = kPageFailed;
    View.ErrorLinesSet(thread->ErrorMessageLines());
  }
  OnWizardPageShow();
  // A restore that kept every file may still leave a drive that does not boot; the user must hear of it.
  if (LocalVariables.TransferResult && !thread->WarningMessageLines().empty()) {
    std::string text;
    // Warning lines are joined with a blank line between each pair.
    for (const std::string& line : thread->WarningMessageLines()) text += (text.empty() ? "" : "\n\n") + line;
    View.MessageShow(T("Main Wizard - All operations completed OK"), text, TMessageBoxKind::Warning,
                     TMessageBoxButtons::Ok);
  }
  // Completes a close the user asked for while the transfer was running.
  if (FCloseAfterTransfer) View.WindowClose();
}

bool TMainForm::CloseQuery() {
  // The window may close with no transfer running. While a stop is pending it refuses. Otherwise,
  // after a Yes, it requests the stop and refuses, and TransferFinished closes the window once the
  // thread ends.
  if (LocalVariables.TransferClassThread == nullptr) return true;
  if (FCloseAfterTransfer) return false;
  if (View.MessageShow(T("Main Wizard - Stop transfer caption"), T("Main Wizard - Stop transfer question"),
                       TMessageBoxKind::Warning, TMessageBoxButtons::YesNo) != TMessageBoxResult::Yes)
    return false;
  // The thread may have ended while the question was open.
  if (LocalVariables.TransferClassThread == nullptr) return true;
  FCloseAfterTransfer = true;
  LocalVariables.TransferClassThread->TransferObj().StopRequest();
  return false;
}

void TMainForm::AgreementPrepare() {
  TEULA& eula = LocalVariables.EULA;
  eula.LoadedSuccessfully = false;
  const std::string rtf = AgreementFileRead(FAgreementPath);
  // The agreement counts as loaded only when the file is non-empty and its SHA-1 hex matches
  // FAgreementSha1, compared without regard to case. Otherwise the text is blanked and an error is
  // logged.
  if (!rtf.empty() &&
      platform::SameText(SHA1DigestToStr(SHA1Buffer(rtf.data(), rtf.size())), FAgreementSha1)) {
    View.AgreementTextSet(AgreementRtfToHtml(rtf));
    eula.LoadedSuccessfully = true;
  } else {
    View.AgreementTextSet("");
    ProgramLogRecord(0, kLogActionError, "Log - EULA", 0, "Log - EULA - Can not find file");
  }
  // Acceptance is shown only when the agreement loaded and was already accepted. Statistics is
  // checked only when the agreement loaded and the option is set.
  const bool accepted = eula.LoadedSuccessfully && eula.Acceped;
  const bool statistics = eula.LoadedSuccessfully && Services.Options->Data.SendStatisticalDataToKestrova();
  View.AgreementChecksSet(accepted, eula.LoadedSuccessfully, statistics, accepted);
  View.NextEnable(accepted);
}

std::string TMainForm::AgreementMarkPath() const {
  return Services.Options ? Services.Options->FolderPath() + "agreement accepted" : std::string();
}

void TMainForm::AgreementAcceptanceLoad() {
  std::ifstream mark(AgreementMarkPath(), std::ios::binary);
  std::string digest;
  std::getline(mark, digest);
  // The mark's first line must equal the expected digest. An agreement file with a different hash
  // therefore has to be accepted again. An empty expected digest never counts as accepted, nor
  // does a missing mark, which reads as empty.
  LocalVariables.EULA.Acceped = !FAgreementSha1.empty() && platform::SameText(digest, FAgreementSha1);
}

void TMainForm::AgreementAcceptanceSave() {
  if (!Services.Options) return;
  // A folder that cannot be made leaves the mark unwritten; the agreement is then asked for again.
  (void)platform::ForceDirectories(Services.Options->FolderPath());
  std::ofstream mark(AgreementMarkPath(), std::ios::binary | std::ios::trunc);
  // Writes the digest without a newline. The getline in AgreementAcceptanceLoad reads it back
  // whole.
  mark << FAgreementSha1;
}

void TMainForm::AcceptClick() {
  // Ignored while no valid agreement is loaded.
  if (!LocalVariables.EULA.LoadedSuccessfully) return;
  const bool accepted = View.AcceptChecked();
  LocalVariables.EULA.Acceped = accepted;
  View.NextEnable(accepted);
  View.AgreementChecksSet(accepted, true, View.StatisticsChecked(), accepted);
}

void TMainForm::StatisticsClick() {
  Services.Options->Data.SetSendStatisticalDataToKestrova(View.StatisticsChecked());
}

void TMainForm::DetailsClick() { View.DetailsDialogRun(); }

void TMainForm::AboutClick() { View.AboutDialogRun(); }

void TMainForm::ExceptionAction(TThread*, const std::exception& E) {
  // When the exception action returns false, the window is closed.
  if (!ExceptionActionRun(E, FExceptionRequester)) View.WindowClose();
}

void TMainForm::FormDestroy() {
  // State is reset and the drive list is detached and stopped before the services are shut down.
  LocalVariablesReset();
  FDriveList.SetView(nullptr);
  FDriveList.Clear();
  FDriveList.DeviceNotificationUnregister();
  Services.Shutdown(true);
}

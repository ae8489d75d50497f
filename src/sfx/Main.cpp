/*
 * Drives the restore program's main window through a view interface. FormShow starts the load
 * thread, whose end calls OnFormCreateFinished to make the transfer profile and start the drive
 * search. The drive list fills the profile's drive when one is chosen. BitBtn1Click checks write
 * access and asks for confirmation before TransferStart runs the restore on a self-freeing thread.
 * OnTransferClassThreadFinished reports the outcome. The InProgress, ApplicationLoading and
 * CloseWhenFinished flags decide whether the window may close and whether device changes are
 * handled.
 */
#include "sfx/Main.h"

#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "gui/RepartitionQuestion.h"
#include "language/LanguageClass.h"
#include "log/ExceptionActionClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "sfx/ApplicationLoadTreadClass.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace {

// The product's web page behind "About this app".
constexpr const char* kProductPage = "https://www.kestrova.com/";

// Shorthand for looking up a text in the loaded language.
std::string T(const std::string& Key) { return LanguageText(Key); }

}  // namespace

// DiskAccessCheck starts as platform::RawDiskAccessible and is asked before each restore.
TMainForm::TMainForm(TMainFormView& View, std::string ProgramFile)
    : FView(View), FProgramFile(std::move(ProgramFile)), DiskAccessCheck(platform::RawDiskAccessible) {
  LocalVariables.InProgress = false;
  FView.MemoClear();
  DriveList.SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  // A drive chosen before the profile exists is not recorded; the profile is made only once
  // loading ends.
  DriveList.SetOnDriveChosen([this](const std::string& PhysicalDrivePath, char DriveLetter) {
    if (!LocalVariables.TransferProfile) return;
    LocalVariables.TransferProfile->SetPhysicalDrivePath(PhysicalDrivePath);
    LocalVariables.TransferProfile->SetDriveLetter(DriveLetter);
  });
  DriveList.SetOnListFilled([this] { LocalVariables.Searching = false; });
}

TMainForm::~TMainForm() { FormDestroy(); }

// ---- Start and end ----

void TMainForm::FormShow() {
  // While this flag is set, the window refuses to close and IntercafeLock does not touch the list.
  LocalVariables.ApplicationLoading = true;
  IntercafeLock(false, true);
  auto* thread = new TApplicationLoadTread(Services, FProgramFile);
  thread->SetFreeOnTerminate(true);
  // The thread frees itself, and this handler runs once it has finished, when every service
  // exists.
  thread->SetOnTerminate([this](TThread*) { OnFormCreateFinished(); });
  thread->SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetOnLanguageLoaded([this] { LanguageLoadedFor3rdClasses(); });
  thread->SetOnCaptionSet([this](const std::string& Caption) { FView.CaptionSet(Caption); });
  thread->SetPriority(TThreadPriority::tpHigher);
  thread->Start();
}

void TMainForm::OnFormCreateFinished() {
  LocalVariables.TransferClassThread = nullptr;
  LocalVariables.TransferResult = false;
  LocalVariables.TransferProfile = std::make_unique<TTransferProfile>();
  LocalVariables.TransferProfile->SetTransferType(kTransferTypeRestore);
  FView.LanguageSet();
  DriveList.SetEnumerateUSBOnly(Services.Options->Data.EnumerateUSBOnly());
  DriveList.SetView(&FView);
  // Cleared before the lock at 784, so the list shows the "updating drives" line while the search
  // runs.
  LocalVariables.ApplicationLoading = false;
  DriveSearchStart();
  DeviceNotificationRegister();
  IntercafeLock(false, true);
}

// Runs on the loading thread after every language load. Each service is checked because it may not
// exist yet.
void TMainForm::LanguageLoadedFor3rdClasses() {
  if (Services.ProgramLog) {
    TProgramLog& log = *Services.ProgramLog;
    log.SetLanguageStringTableType(T("LogShow Form - Table - Type"));
    log.SetLanguageStringTableDate(T("LogShow Form - Table - Date"));
    log.SetLanguageStringTableTime(T("LogShow Form - Table - Time"));
    log.SetLanguageStringTableSource(T("LogShow Form - Table - Source"));
    log.SetLanguageStringTableCode(T("LogShow Form - Table - Code"));
    log.SetLanguageStringTableText(T("LogShow Form - Table - Text"));
    log.SetLanguageStringActionTypeUndefined(T("LogShow Form - Action Type - Undefined"));
    log.SetLanguageStringActionTypeInfo(T("LogShow Form - Action Type - Info"));
    log.SetLanguageStringActionTypeWarning(T("LogShow Form - Action Type - Warning"));
    log.SetLanguageStringActionTypeError(T("LogShow Form - Action Type - Error"));
    log.SetLanguageStringActionTypeUnknown(T("LogShow Form - Action Type - Unknown"));
  }
  if (Services.ProgramInfo) {
    TProgramInfoLanguageStrings& words = Services.ProgramInfo->Language();
    // Left untranslated.
    words.CodeName = "Code name";
    words.Version = T("About - ProgramHeader - version");
    words.VersuionOf = T("About - ProgramHeader - of");
  }
}

// Nothing was created if ProgramInfo is missing, so there is nothing to take down.
void TMainForm::FormDestroy() {
  if (!Services.ProgramInfo) return;
  DeviceNotificationUnregister();
  DriveList.Clear();
  DriveList.SetView(nullptr);
  LocalVariables.TransferProfile.reset();
  // The options of an image are saved by its settings window, never on the way out.
  Services.Shutdown(false);
}

// Closes freely only when idle. During a restore it asks, and on Yes it requests a stop and still
// refuses. The finished handler then closes the window because CloseWhenFinished is set.
bool TMainForm::FormCloseQuery() {
  if (LocalVariables.ApplicationLoading) return false;
  if (!LocalVariables.InProgress) return true;
  if (LocalVariables.CloseWhenFinished) return false;
  if (FView.MessageShow(T("SFX - Stop restore caption"), T("SFX - Stop restore question"),
                        TMessageBoxKind::Warning, TMessageBoxButtons::YesNo) != TMessageBoxResult::Yes) {
    return false;
  }
  LocalVariables.CloseWhenFinished = true;
  LocalVariables.TransferClassThread->StopRequest();
  return false;
}

// ---- Controls ----

void TMainForm::IntercafeLock(bool Satus, bool Discovering) {
  // A search shows a single placeholder line until the list is filled; during loading the list
  // stays untouched.
  if (!LocalVariables.ApplicationLoading && Discovering) {
    FView.ListClear();
    FView.ListAdd(T("MainWizard - Drive Discover - Updating drives information"));
    FView.ListSelect(0);
  }
  FView.ControlsEnable(Satus);
}

void TMainForm::ComboBox1Select() { DriveList.DriveDetailsShow(); }

void TMainForm::Button1Click() {
  IntercafeLock(false, true);
  DriveSearchStart();
}

// The close button goes through the same checks as closing the window.
void TMainForm::BitBtn2Click() {
  if (FormCloseQuery()) FView.Close();
}

void TMainForm::Label5Click() { FView.WebPageOpen(kProductPage); }

void TMainForm::Label6Click() {
  TOptions& options = *Services.Options;
  // Returns the language ID from before the settings opened. The callback redraws texts while
  // settings change, and a changed language is reloaded afterwards.
  const uint32_t lastLanguage = FView.SettingsRun([this] {
    FView.LanguageSet();
    DriveList.DriveDetailsShow();
  });
  if (options.Data.LanguageID() != lastLanguage) {
    Services.LanguageWorks->LanguageReload(options.Data.LanguageID());
    FView.LanguageSet();
    DriveList.DriveDetailsShow();
  }
  // Log settings may have changed in the window, so they are always applied again.
  Services.ProgramLog->SetLogActive(options.Data.LogsActive());
  Services.ProgramLog->SetLogLavel(options.Data.LogsLavel());
}

void TMainForm::WMDeviceChange(uint32_t WParam, uint32_t LParam) {
  // During a restore the drive list stays as it is.
  if (LocalVariables.InProgress) return;
  TDeviceChangeMessage message;
  message.WParam = WParam;
  message.LParam = LParam;
  if (WParam == DBT_DEVICEARRIVAL || WParam == DBT_DEVICEREMOVECOMPLETE) LocalVariables.Searching = true;
  DriveList.WMDeviceChange(message);
}

void TMainForm::ExceptionAction(TThread*, const std::exception& E) {
  // If the handler reports that the exception cannot be carried past, the window closes.
  if (!ExceptionActionRun(E, FView.ExceptionRequester())) FView.Close();
}

// ---- Drive list ----

void TMainForm::DriveSearchStart() {
  LocalVariables.Searching = true;
  DriveList.DriveSearchStart();
}

void TMainForm::DeviceNotificationRegister() { DriveList.DeviceNotificationRegister(); }

void TMainForm::DeviceNotificationUnregister() { DriveList.DeviceNotificationUnregister(); }

// ---- Restore ----

// The drive is erased, so the user confirms it as the options ask (every time, when it holds data, never).
bool TMainForm::FormatConfirmed(const TFullDriveinformation& Drive) {
  // If the options' warning level does not call for the question, the format counts as confirmed.
  if (!RepartitionQuestionNeeded(Services.Options->Data.FormatWarinigLavel(), Drive)) return true;
  return FView.MessageShow(T("Main Wizard - Repartition caption"), RepartitionQuestionText(Drive),
                           TMessageBoxKind::Warning, TMessageBoxButtons::YesNo) == TMessageBoxResult::Yes;
}

void TMainForm::BitBtn1Click() {
  // With no drives listed, there is nothing to restore to.
  if (DriveList.IsDrivesInfoEmpty()) {
    FView.MessageShow(T("Main Wizard - Transfer Works Check - No drives found caption"),
                      T("Main Wizard - Transfer Works Check - No drives for restore found"),
                      TMessageBoxKind::Warning, TMessageBoxButtons::Ok);
    return;
  }
  const TFullDriveinformation* drive = DriveList.SelectedDrive();
  if (drive == nullptr) return;
  // Known before anything is written: without the right to write the disk the restore would fail halfway.
  if (!DiskAccessCheck(drive->PhisicalDrive.FDeviceID)) {
    FView.ErrorDialogShow(
        LanguageTextWith(T("SFX - No rights to write the drive"), {drive->PhisicalDrive.FDeviceID}) +
        "\n    sudo \"" + FProgramFile + "\"\n" +
        "    pkexec env DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY \"" + FProgramFile + "\"");
    return;
  }
  if (!FormatConfirmed(*drive)) return;
  TransferStart();
}

void TMainForm::TransferStart() {
  // Device notifications stay off during the restore so the drive list cannot change under it.
  // They are not turned back on when it ends.
  DeviceNotificationUnregister();
  LocalVariables.InProgress = true;
  IntercafeLock(false, false);
  const TOptions& options = *Services.Options;
  // The thread frees itself on termination. The pointer is kept only until the finished handler
  // clears it, and FormCloseQuery uses it to request a stop.
  auto* thread = new TTransferClassThread();
  thread->SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate([this](TThread* Sender) { OnTransferClassThreadFinished(Sender); });
  TTransferProfile& profile = *LocalVariables.TransferProfile;
  profile.SetRestoreFileFullPath(FProgramFile);
  // The restore writes one partition, the first; its letter, whether the drive holds it yet or is blank,
  // not the letter of the drive's last volume.
  profile.SetDriveLetter(platform::VolumeTable::Instance().RegisterPartition(profile.PhysicalDrivePath(), 1));
  // Starts from the standard transfer options and replaces the values the user can set.
  TTransferOptions job = TransferOptionsStandard(Services.TempVariables->Data().ProgramStartPath);
  job.FrameSize = options.Data.FrameSize();
  job.FramesCacheApplicable = options.Data.FramesCacheApplicable();
  job.WriteBufferEnabled = options.Data.WriteBufferEnabled();
  job.WriteBufferSize = options.Data.WriteBufferSize();
  job.Encryption = options.Data.ContainerEncryption();
  job.SFXFilePath = Services.TempVariables->Data().ProgramStartPath;
  thread->TransferObj().SetTransferProfile(&profile);
  thread->TransferObj().SetTransferOptions(job);
  thread->SetLabelA(&FView.Label3());
  thread->SetLabelB(&FView.Label4());
  thread->SetProgressBar(&FView.ProgressBar1());
  thread->SetLog(Services.ProgramLog.get());
  LocalVariables.TransferClassThread = thread;
  thread->Start();
}

void TMainForm::OnTransferClassThreadFinished(TThread* Sender) {
  // This handler is attached only to TTransferClassThread objects in TransferStart, so the cast
  // holds.
  auto* thread = static_cast<TTransferClassThread*>(Sender);
  LocalVariables.TransferResult = thread->OperationResult();
  LocalVariables.TransferClassThread = nullptr;
  FView.ProgressBar1().SetPosition(0);
  // Success is reported as a warning when the thread left warning lines, with each line appended
  // after the finished text.
  if (LocalVariables.TransferResult) {
    // A restore that kept every file may still leave a drive that does not boot; the user must hear of it.
    std::string text = T("Main Wizard - Finished");
    for (const std::string& line : thread->WarningMessageLines()) text += "\n\n" + line;
    FView.MessageShow(
        T("Main Wizard - All operations completed OK"), text,
        thread->WarningMessageLines().empty() ? TMessageBoxKind::Information : TMessageBoxKind::Warning,
        TMessageBoxButtons::Ok);
  } else {
    FView.ErrorDialogShow(thread->ErrorMessageText());
  }
  LocalVariables.InProgress = false;
  IntercafeLock(true, false);
  // A close asked for during the restore happens now that it has ended.
  if (LocalVariables.CloseWhenFinished) FView.Close();
}

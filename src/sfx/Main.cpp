#include "sfx/Main.h"

#include <cstdio>

#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/MainThreadDispatcherClass.h"
#include "options/OptionsClass.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "discovery/DriveInformationSearchThread.h"
#include "language/LanguageClass.h"
#include "log/ExceptionActionClass.h"
#include "log/LogClass.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "sfx/ApplicationLoadTreadClass.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace {

// The product's web page behind "About this app".
constexpr const char* kProductPage = "https://www.kestrova.com/";
constexpr uint8_t kFormatAskEveryTime = 0;
constexpr uint8_t kFormatAskSmart = 1;

std::string T(const std::string& Key) { return LanguageText(Key); }

// The text of Key with its placeholder ("%1", "%2", ...) Number replaced by Value.
std::string TextWith(const std::string& Text, int Number, const std::string& Value) {
  const std::string mark = "%" + std::to_string(Number);
  const size_t at = Text.find(mark);
  return at == std::string::npos ? Text : Text.substr(0, at) + Value + Text.substr(at + mark.size());
}

std::string SizeToText(int64_t Size) {
  struct TUnit {
    int64_t Bound;
    double Divisor;
    const char* Suffix;
  };
  static constexpr TUnit kUnits[] = {{1ll << 20, 1024.0, " Kb"}, {1ll << 30, 1048576.0, " Mb"},
                                     {1ll << 40, 1073741824.0, " Gb"}, {1ll << 50, 1099511627776.0, " Tb"}};
  for (const TUnit& unit : kUnits) {
    if (Size <= unit.Bound || &unit == &kUnits[3]) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f%s", static_cast<double>(Size) / unit.Divisor, unit.Suffix);
      return text;
    }
  }
  return {};
}

}  // namespace

TMainForm::TMainForm(TMainFormView& View, std::string ProgramFile)
    : FView(View), FProgramFile(std::move(ProgramFile)), DiskAccessCheck(platform::RawDiskAccessible) {
  LocalVariables.InProgress = false;
  FView.DetailsSet({});
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::Log(uint8_t DetailLevel, const std::string& Source, uint32_t Code, const std::string& Text) const {
  if (Services.ProgramLog) Services.ProgramLog->RecordWithDetainLavelAdd(DetailLevel, kLogActionInfo, Source, Code, Text);
}

// ---- Start and end ----

void TMainForm::FormShow() {
  LocalVariables.ApplicationLoading = true;
  IntercafeLock(false, true);
  auto* thread = new TApplicationLoadTread(Services, FProgramFile);
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate([this](TThread*) { OnFormCreateFinished(); });
  thread->SetMainExceptionAction([this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetOnLanguageLoaded([this] { LanguageLoadedFor3rdClasses(); });
  thread->SetOnCaptionSet([this](const std::string& Caption) { FView.CaptionSet(Caption); });
  thread->SetPriority(TThreadPriority::tpHigher);
  thread->Start();
}

void TMainForm::OnFormCreateFinished() {
  LocalVariables.TransferClassThread = nullptr;
  LocalVariables.TransferResult = false;
  LocalVariables.IsDrivesInfoEmpty = false;
  LocalVariables.TransferProfile = std::make_unique<TTransferProfile>();
  LocalVariables.TransferProfile->SetTransferType(kTransferTypeRestore);
  FView.LanguageSet();
  LocalVariables.ApplicationLoading = false;
  DriveSearchStart();
  DeviceNotificationRegister();
  IntercafeLock(false, true);
}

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
    words.CodeName = "Code name";
    words.Version = T("About - ProgramHeader - version");
    words.VersuionOf = T("About - ProgramHeader - of");
  }
}

void TMainForm::FormDestroy() {
  if (!Services.ProgramInfo) return;
  DeviceNotificationUnregister();
  DriveSearchResults.Clear();
  if (TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet()) {
    dispatcher->RunUntil([this] { return LocalVariables.SearchesRunning == 0; });
  }
  Log(1, T("Log - Core"), 7, T("Log - Shutting down"));
  Log(1, T("Log - Core"), 8, T("Log - Saving parameters"));
  LocalVariables.TransferProfile.reset();
  Compatibility = nullptr;
  Services.Compatibility.reset();
  Services.Options.reset();
  Log(1, T("Log - Core"), 8, T("Log - Unloading language"));
  if (Services.LanguageWorks) Services.LanguageWorks->LanguageUnload();
  LanguageWorks = nullptr;
  Services.LanguageWorks.reset();
  Log(0, "Core", 0, "Application termainated");
  ProgramLog = nullptr;
  Services.ProgramLog.reset();
  TempVariables = nullptr;
  Services.TempVariables.reset();
  ProgramInfo = nullptr;
  Services.ProgramInfo.reset();
}

bool TMainForm::FormCloseQuery() {
  if (LocalVariables.ApplicationLoading) return false;
  if (!LocalVariables.InProgress) return true;
  if (LocalVariables.CloseWhenFinished) return false;
  if (!FView.QuestionAsk(T("SFX - Stop restore caption"), T("SFX - Stop restore question"))) return false;
  LocalVariables.CloseWhenFinished = true;
  LocalVariables.TransferClassThread->Terminate();
  return false;
}

// ---- Controls ----

void TMainForm::IntercafeLock(bool Satus, bool Discovering) {
  if (!LocalVariables.ApplicationLoading && Discovering) {
    FView.DriveListSet({T("MainWizard - Drive Discover - Updating drives information")}, 0);
  }
  FView.ControlsEnable(Satus);
}

void TMainForm::ComboBox1Select() { DriveDetailsShow(); }

void TMainForm::Button1Click() {
  IntercafeLock(false, true);
  DriveSearchStart();
}

void TMainForm::BitBtn2Click() {
  if (FormCloseQuery()) FView.Close();
}

void TMainForm::Label5Click() { FView.WebPageOpen(kProductPage); }

void TMainForm::Label6Click() {
  TOptions& options = *Services.Options;
  const uint32_t lastLanguage = FView.SettingsRun([this] {
    FView.LanguageSet();
    DriveDetailsShow();
  });
  if (options.Data.LanguageID() != lastLanguage) {
    Services.LanguageWorks->LanguageReload(options.Data.LanguageID());
    FView.LanguageSet();
    DriveDetailsShow();
  }
  Services.ProgramLog->SetLogActive(options.Data.LogsActive());
  Services.ProgramLog->SetLogLavel(options.Data.LogsLavel());
}

void TMainForm::WMDeviceChange(uint32_t WParam, uint32_t LParam) {
  if (LocalVariables.InProgress) return;
  Log(2, "[Core]", 0,
      T("MainWizard - Drive Discover - Message from Windows") + " 0x" + platform::Hex8(WM_DEVICECHANGE) + " 0x" +
          platform::Hex8(WParam) + " 0x" + platform::Hex8(LParam) + " 0x" + platform::Hex8(0));
  if (WParam != DBT_DEVICEARRIVAL && WParam != DBT_DEVICEREMOVECOMPLETE) return;
  IntercafeLock(false, true);
  DriveSearchStart();
}

void TMainForm::ExceptionAction(TThread*, const std::exception& E) {
  if (!ExceptionActionRun(E, FView.ExceptionRequester())) FView.Close();
}

// ---- Drive list ----

void TMainForm::DriveSearchStart() {
  FullDriveinformationArrayWithCBID.clear();
  const uint64_t search = DriveSearchResults.Begin();
  LocalVariables.Searching = true;
  auto* thread = new TDeviceSearchThread();
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(TThreadPriority::tpLowest);
  thread->SetMainExceptionAction([this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetOnUnitedFound([this, search](const TFullDriveinformation& Drive) { DriveSearchResults.Add(search, Drive); });
  thread->SetOnTerminate([this, search](TThread*) {
    --LocalVariables.SearchesRunning;
    DriveSearchFinished(search);
  });
  ++LocalVariables.SearchesRunning;
  thread->Start();
}

void TMainForm::DriveSearchFinished(uint64_t Search) {
  // A newer search runs; it fills the list when it ends.
  if (!DriveSearchResults.IsCurrent(Search)) return;
  LocalVariables.Searching = false;
  FullDriveinformationArrayWithCBID.clear();
  for (const TFullDriveinformation& drive : DriveSearchResults.Drives()) {
    FullDriveinformationArrayWithCBID.push_back({-1, drive});
  }
  DriveListFill();
  IntercafeLock(true, false);
}

void TMainForm::DriveListFill() {
  std::vector<std::string> items;
  LocalVariables.IsDrivesInfoEmpty = true;
  const bool usbOnly = Services.Options->Data.EnumerateUSBOnly();
  for (TDriveEntry& entry : FullDriveinformationArrayWithCBID) {
    const TDiskDriveData& disk = entry.FullDriveinformation.PhisicalDrive;
    if (usbOnly && disk.FInterfaceType != "USB") continue;
    std::string text = disk.FCaption + " (" + SizeToText(disk.FSize) + ")";
    if (!entry.FullDriveinformation.LogicalDriveArray.empty()) {
      text += " " + entry.FullDriveinformation.LogicalDriveArray.front().DriveName;
    }
    entry.Comboboxid = static_cast<int>(items.size());
    items.push_back(text);
    LocalVariables.IsDrivesInfoEmpty = false;
  }
  FView.DetailsSet({});
  if (items.empty()) {
    FView.DriveListSet({T("MainWizard - Drive Discover - No devices found")}, 0);
    return;
  }
  FView.DriveListSet(items, 0);
  DriveDetailsShow();
}

const TFullDriveinformation* TMainForm::DriveChosen() const {
  const int selected = FView.DriveListSelected();
  for (const TDriveEntry& entry : FullDriveinformationArrayWithCBID) {
    if (entry.Comboboxid >= 0 && entry.Comboboxid == selected) return &entry.FullDriveinformation;
  }
  return nullptr;
}

void TMainForm::DriveDetailsShow() {
  FView.DetailsSet({});
  const TFullDriveinformation* drive = DriveChosen();
  if (drive == nullptr || !LocalVariables.TransferProfile) return;
  TTransferProfile& profile = *LocalVariables.TransferProfile;
  const TDiskDriveData& disk = drive->PhisicalDrive;
  profile.SetPhysicalDrivePath(disk.FDeviceID);
  std::vector<std::string> lines{T("MainWizard - Drive Discover - Interface type") + disk.FInterfaceType};
  if (drive->LogicalDriveArray.empty()) {
    lines.push_back(T("MainWizard - Drive Discover - No drive letters found"));
    profile.SetDriveLetter(0);
  } else {
    std::string letters = T("MainWizard - Drive Discover - Disk letters");
    for (const TVolumeInformation& volume : drive->LogicalDriveArray) {
      letters += volume.DriveName + " ";
      profile.SetDriveLetter(volume.DriveName.empty() ? 0 : volume.DriveName[0]);
    }
    lines.push_back(letters);
  }
  lines.push_back(T("MainWizard - Drive Discover - Device name") + disk.FDeviceID);
  lines.push_back(T("MainWizard - Drive Discover - Phisical media size") + std::to_string(disk.FSize) +
                  T("MainWizard - Drive Discover - bytes"));
  FView.DetailsSet(lines);
}

void TMainForm::DeviceNotificationRegister() {
  devHandle.Register([this](const TDeviceChangeMessage& Message) { WMDeviceChange(Message.WParam, Message.LParam); });
}

void TMainForm::DeviceNotificationUnregister() { devHandle.Unregister(); }

// ---- Restore ----

// The drive is erased, so the user confirms it as the options ask: every time, only when the drive holds
// partitions or volumes ("smart", the default), or never.
bool TMainForm::FormatConfirmed(const TFullDriveinformation& Drive) {
  const uint8_t level = Services.Options->Data.FormatWarinigLavel();
  const bool holdsData = Drive.PhisicalDrive.FPartitions > 0 || !Drive.LogicalDriveArray.empty();
  if (level != kFormatAskEveryTime && !(level == kFormatAskSmart && holdsData)) return true;
  std::string volumes;
  for (const TVolumeInformation& volume : Drive.LogicalDriveArray) volumes += " " + volume.DriveName;
  const std::string drive = Drive.PhisicalDrive.FCaption + " (" + SizeToText(Drive.PhisicalDrive.FSize) + ")" + volumes;
  return FView.QuestionAsk(T("SFX - Format confirmation caption"),
                          TextWith(T("SFX - Format confirmation"), 1, drive));
}

void TMainForm::BitBtn1Click() {
  if (LocalVariables.IsDrivesInfoEmpty) {
    FView.MessageShow(TMessageKind::Warning, T("Main Wizard - Transfer Works Check - No drives found caption"),
                     T("Main Wizard - Transfer Works Check - No drives for restore found"));
    return;
  }
  const TFullDriveinformation* drive = DriveChosen();
  if (drive == nullptr) return;
  // Known before anything is written: without the right to write the disk the restore would fail halfway.
  if (!DiskAccessCheck(drive->PhisicalDrive.FDeviceID)) {
    FView.ErrorDialogShow(
        TextWith(TextWith(T("SFX - No rights to write the drive"), 1, drive->PhisicalDrive.FDeviceID), 2, FProgramFile));
    return;
  }
  if (!FormatConfirmed(*drive)) return;
  TransferStart();
}

void TMainForm::TransferStart() {
  DeviceNotificationUnregister();
  LocalVariables.InProgress = true;
  IntercafeLock(false, false);
  const TOptions& options = *Services.Options;
  auto* thread = new TTransferClassThread();
  thread->SetMainExceptionAction([this](TThread* Sender, const std::exception& E) { ExceptionAction(Sender, E); });
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate([this](TThread* Sender) { OnTransferClassThreadFinished(Sender); });
  TTransferProfile& profile = *LocalVariables.TransferProfile;
  profile.SetRestoreFileFullPath(FProgramFile);
  // The restore writes one partition, the first; its letter, whether the drive holds it yet or is blank,
  // not the letter of the drive's last volume.
  profile.SetDriveLetter(platform::VolumeTable::Instance().RegisterPartition(profile.PhysicalDrivePath(), 1));
  TTransferOptions job = TransferOptionsStandard(Services.TempVariables->Data().ProgramStartPath);
  job.FrameSize = options.Data.FrameSize();
  job.FramesCacheApplicable = options.Data.FramesCacheApplicable();
  job.WriteBufferEnabled = options.Data.WriteBufferEnabled();
  job.WriteBufferSize = options.Data.WriteBufferSize();
  job.Encryption = options.Data.ContainerEncryption();
  job.SFXFilePath = Services.TempVariables->Data().ProgramStartPath;
  job.SFXShiftAlways = true;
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
  auto* thread = static_cast<TTransferClassThread*>(Sender);
  LocalVariables.TransferResult = thread->OperationResult();
  LocalVariables.TransferClassThread = nullptr;
  FView.ProgressBar1().SetPosition(0);
  if (LocalVariables.TransferResult) {
    FView.MessageShow(TMessageKind::Information, T("Main Wizard - All operations completed OK"),
                     T("Main Wizard - Finished"));
  } else {
    FView.ErrorDialogShow(thread->ErrorMessageText());
  }
  LocalVariables.InProgress = false;
  IntercafeLock(true, false);
  if (LocalVariables.CloseWhenFinished) FView.Close();
}

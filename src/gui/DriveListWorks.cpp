/*
 * Fills the GUI's drive list and detail memo from a background drive search, and restarts the
 * search when devices arrive or leave. DriveSearchStart runs a self-freeing thread whose finds
 * collect in a shared TDriveSearchResults. When the thread ends, DriveSearchFinished copies them
 * into FArray and DriveListFill shows them, storing each entry's list index in Comboboxid.
 * SelectedDrive maps the selection back to an entry, and DriveDetailsShow reports it through
 * FOnDriveChosen.
 */
#include "gui/DriveListWorks.h"

#include "discovery/DriveInformationClass.h"
#include "discovery/DriveInformationSearchThread.h"
#include "discovery/DriveSizeText.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/Strings.h"

namespace {

std::string Text(const std::string& key) { return LanguageText(key); }

}  // namespace

// FSelf holds a pointer to this object that outlives it; the thread's end callback reaches the
// object only through it.
TDriveListWorks::TDriveListWorks()
    : FResults(std::make_shared<TDriveSearchResults>()), FSelf(std::make_shared<TDriveListWorks*>(this)) {}

// Nulling *FSelf first means a search thread that ends later finds no owner and does not call into
// a destroyed object.
TDriveListWorks::~TDriveListWorks() {
  *FSelf = nullptr;
  FResults->Clear();
  FNotification.Unregister();
}

void TDriveListWorks::DriveSearchStart() {
  FArray.clear();
  // Both callbacks carry this search's number and their own copy of the shared results, so they do
  // not depend on this object.
  const uint64_t search = FResults->Begin();
  auto* thread = new TDeviceSearchThread();
  thread->SetFreeOnTerminate(true);
  thread->SetPriority(TThreadPriority::tpLowest);
  thread->SetMainExceptionAction(FMainExceptionAction);
  std::shared_ptr<TDriveSearchResults> results = FResults;
  thread->SetOnUnitedFound(
      [results, search](const TFullDriveinformation& Drive) { results->Add(search, Drive); });
  std::weak_ptr<TDriveListWorks*> self = FSelf;
  // Delivers only while the owner exists and the results still count this search as current.
  thread->SetOnTerminate([results, search, self](TThread*) {
    const auto owner = self.lock();
    if (!owner || *owner == nullptr || !results->IsCurrent(search)) return;
    (*owner)->DriveSearchFinished(results->Drives());
  });
  thread->Start();
}

void TDriveListWorks::DriveSearchFinished(const std::vector<TFullDriveinformation>& Drives) {
  FArray.clear();
  // Every entry starts unlisted (-1); without a view the drives are only stored.
  for (const auto& drive : Drives) FArray.push_back({-1, drive});
  if (FView == nullptr) return;
  DriveListFill();
  DriveControlsEnable(true);
  if (FOnListFilled) FOnListFilled();
}

void TDriveListWorks::DriveListFill() {
  if (FView == nullptr) return;
  FView->ListClear();
  FView->MemoClear();
  FIsDrivesInfoEmpty = true;
  for (auto& entry : FArray) {
    // Drives that DriveInformationListed rejects keep -1 and never match a selection.
    entry.Comboboxid = -1;
    const TDiskDriveData& disk = entry.FullDriveinformation.PhisicalDrive;
    if (!DriveInformationListed(disk, FEnumerateUSBOnly)) continue;
    std::string text = disk.FCaption + " (" + SizeToText(disk.FSize) + ")";
    const auto& volumes = entry.FullDriveinformation.LogicalDriveArray;
    if (!volumes.empty()) text += " " + volumes.front().DriveName;
    FView->ListAdd(text);
    entry.Comboboxid = FView->ListCount() - 1;
    FIsDrivesInfoEmpty = false;
  }
  if (FView->ListCount() > 0) {
    FView->ListSelect(0);
    DriveDetailsShow();
    return;
  }
  // With nothing listed, a placeholder item is shown; no entry carries its index, so SelectedDrive
  // returns null for it.
  FView->ListAdd(Text("MainWizard - Drive Discover - No devices found"));
  FView->ListSelect(0);
}

const TFullDriveinformation* TDriveListWorks::SelectedDrive() const {
  if (FView == nullptr) return nullptr;
  const int selected = FView->ListSelected();
  for (const auto& entry : FArray)
    if (entry.Comboboxid >= 0 && entry.Comboboxid == selected) return &entry.FullDriveinformation;
  return nullptr;
}

void TDriveListWorks::DriveDetailsShow() {
  if (FView == nullptr) return;
  FView->MemoClear();
  const TFullDriveinformation* drive = SelectedDrive();
  if (drive == nullptr) return;
  const TDiskDriveData& disk = drive->PhisicalDrive;
  // The reported letter is the first character of the last volume with a non-empty name, or 0 if
  // there is none.
  char letter = 0;
  FView->MemoAdd(Text("MainWizard - Drive Discover - Interface type") + disk.FInterfaceType);
  if (drive->LogicalDriveArray.empty()) {
    FView->MemoAdd(Text("MainWizard - Drive Discover - No drive letters found"));
  } else {
    std::string line = Text("MainWizard - Drive Discover - Disk letters");
    for (const auto& volume : drive->LogicalDriveArray) {
      line += volume.DriveName + " ";
      if (!volume.DriveName.empty()) letter = volume.DriveName[0];
    }
    FView->MemoAdd(line);
  }
  FView->MemoAdd(Text("MainWizard - Drive Discover - Device name") + disk.FDeviceID);
  FView->MemoAdd(Text("MainWizard - Drive Discover - Phisical media size") + std::to_string(disk.FSize) +
                 Text("MainWizard - Drive Discover - bytes"));
  if (FOnDriveChosen) FOnDriveChosen(disk.FDeviceID, letter);
}

void TDriveListWorks::DriveControlsEnable(bool Enable) {
  if (FView == nullptr) return;
  // Disabling also replaces the list with an updating notice; enabling only re-enables the
  // controls.
  if (!Enable) {
    FView->ListClear();
    FView->ListAdd(Text("MainWizard - Drive Discover - Updating drives information"));
    FView->ListSelect(0);
  }
  FView->ControlsEnable(Enable);
}

void TDriveListWorks::DeviceNotificationRegister() {
  // The handler captures this, so it must be unregistered before destruction, as the destructor
  // does.
  FNotification.Register([this](const TDeviceChangeMessage& Message) { WMDeviceChange(Message); });
}

void TDriveListWorks::DeviceNotificationUnregister() { FNotification.Unregister(); }

void TDriveListWorks::WMDeviceChange(const TDeviceChangeMessage& Message) {
  if (FView == nullptr) return;
  ProgramLogRecord(2, kLogActionInfo, "[Core]", 0,
                   Text("MainWizard - Drive Discover - Message from Windows") + " 0x" +
                       platform::Hex8(Message.Msg) + " 0x" + platform::Hex8(Message.WParam) + " 0x" +
                       platform::Hex8(Message.LParam) + " 0x" + platform::Hex8(Message.Result));
  // Every message is logged, but only device arrival and completed removal start a new search.
  if (Message.WParam != DBT_DEVICEARRIVAL && Message.WParam != DBT_DEVICEREMOVECOMPLETE) return;
  DriveControlsEnable(false);
  DriveSearchStart();
}

void TDriveListWorks::Clear() {
  FArray.clear();
  FResults->Clear();
}

std::string TDriveListWorks::SizeToText(int64_t Size) { return DriveSizeToText(Size); }

std::string TDriveListWorks::SizeToText(int64_t Size, char ThousandsSeparator, char DecimalSeparator) {
  return DriveSizeToText(Size, ThousandsSeparator, DecimalSeparator);
}

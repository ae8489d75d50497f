/*
 * Runs a backup or restore on a worker thread and turns the transfer's events into window
 * progress, log records and the lines the user reads at the end. Execute drives the run: it binds
 * each TTransfer callback to a member here, starts the transfer, then folds callback errors,
 * caught exceptions and the partly written drive case into FResult and ErrorMessage. Progress goes
 * through Show, which snapshots the four display fields into ShowStates under ShowLock.
 * ShowStatesApply drains them on the window's side, and a flusher thread hands over whatever Show
 * left waiting. Errors count through ErrorAdd, while warnings and notices are kept apart and do
 * not change the result.
 */
#include "transfer/TransferClassThread.h"

#include <iostream>
#include <utility>

#include "common/FailureReason.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOContainerClassHeaders.h"
#include "drive/DiskFormatClassHeaders.h"
#include "drive/MBRCollectionHeaders.h"
#include "drive/PartitionInfoWorks.h"
#include "language/LanguageClass.h"
#include "log/ExceptionActionClass.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"
#include "transfer/TransferProfileClass.h"

namespace {

// Looks up the display text for a language key.
std::string T(const std::string& key) { return LanguageText(key); }

// Formats a transfer error code as hex behind a fixed prefix, for log lines only.
std::string CodeText(uint32_t ErrorCode) { return "ErrorCode = 0x" + platform::Hex8(ErrorCode); }

// How many states the window may lag behind before the transfer waits for it.
constexpr uint32_t kShowPendingMax = 4096;
// How often at most the window is woken to show the transfer's states.
constexpr auto kShowInterval = std::chrono::milliseconds(20);

// The exceptions the user gets a reason for, in the order they are tested; every other one is unexpected.
struct TExceptionReason {
  // Tests whether the caught exception is of the entry's type; every entry is filled with Is<E>.
  bool (*Matches)(const std::exception&);
  // Language key of the reason line the user reads; several exception types share one key.
  const char* ReasonKey;
  // When set, the exception's own message follows the reason as a second line for the user.
  bool WithDetails;
};

// True for E and for any type derived from it, since dynamic_cast accepts a base, so a derived
// exception takes the first entry whose type it inherits from.
template <typename E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

// ExceptionHandle walks this array from front to back and stops at the first match, so an entry
// placed before its base class's entry wins for that derived type.
const TExceptionReason kExceptionReasons[] = {
    {Is<TFileHeaderCheckException>, "Log - Transfer Works - Cant read an image file", true},
    {Is<TFileDataHeaderCheckException>, "Log - Transfer Works - Cant read an image file", true},
    {Is<TCollectionOpenException>, "Log - Transfer Works - Cant init image file data", true},
    {Is<TCollectionCloseException>, "Log - Transfer Works - Cant finalyze image file data", true},
    {Is<TFileSystemException>, "Log - Transfer Works - Wrong file system", true},
    {Is<TPartitionTypeException>, "Log - Transfer Works - Partition type not supported", true},
    {Is<TBootDataReadException>, "Log - Transfer Works - Drive read failed", true},
    {Is<TSourceReadException>, "Log - Transfer Works - Drive read failed", true},
    {Is<TFileSystemInImageException>, "Log - Transfer Works - Wrong file system in image file", false},
    {Is<TPartitioningBackupException>, "Log - Transfer Works - Cant open hadle to the drive", false},
    {Is<TPartitioningBackupWrongFormatException>, "Log - Transfer Works - Drive MBR is damaged or unknown",
     false},
    {Is<TPartitioningBackupWrongFileSystemFormatException>,
     "Log - Transfer Works - Drive FS is damaged or unknown", false},
    {Is<TPartitioningRestoreWringMBRExtendedlength>,
     "Log - Transfer Works - Image file is damaged or incorrect", true},
    {Is<TContainerDamagedException>, "Log - Transfer Works - Image file is damaged or incorrect", true},
    {Is<TImageDamagedException>, "Log - Transfer Works - Image file is damaged or incorrect", true},
    {Is<TImageWriteException>, "Log - Transfer Works - Image write failed", true},
    {Is<TBackupStoppedException>, "Log - Transfer Works - Backup stopped", false},
    {Is<TRestoreStoppedException>, "Log - Transfer Works - Restore stopped", false},
    {Is<TTargetFlushException>, "Log - Transfer Works - Drive write failed", true},
    {Is<TTargetMetaDataException>, "Log - Transfer Works - Drive write failed", true},
    // The drive layer's refusals and failures are the user's to act on, not unexpected problems.
    {Is<TDiskFormatTooSmallException>, "Log - Transfer Works - Image does not fit the drive", true},
    {Is<TDiskFormatRefusedException>, "Log - Transfer Works - Drive cannot be prepared", true},
    {Is<TDiskFormatBusyException>, "Log - Transfer Works - Drive is busy", true},
    {Is<TDiskFormatPermissionException>, "Log - Transfer Works - Drive permission denied", true},
    {Is<TDiskFormatWriteException>, "Log - Transfer Works - Drive write failed", true},
    // A volume of the drive that the FAT driver finds damaged; the message names the disk and the damage.
    {Is<platform::EVolumeDamaged>, "Log - Transfer Works - Drive FS is damaged or unknown", true},
};

}  // namespace

// The transfer engine is owned here and goes with this object; every callback bound in EventsBind
// captures this.
TTransferClassThread::TTransferClassThread() : Transfer(std::make_unique<TTransfer>()) {}

// The worker uses this object's members, so it ends here, before they go, and not in the base destructor.
TTransferClassThread::~TTransferClassThread() {
  // With FreeOnTerminate set, nothing is stopped or awaited here; otherwise the worker is asked to
  // stop and this blocks until it has returned.
  if (FreeOnTerminate()) return;
  StopRequest();
  WaitFor();
}

std::string TTransferClassThread::ErrorMessageText() const {
  std::string text;
  // Each line ends with a newline, the last one included; an empty list gives an empty string.
  for (const std::string& line : ErrorMessage) text += line + "\n";
  return text;
}

// Maps the data moved onto a 0 to 1000 bar in tenths of a percent, with the data phase spanning 60
// to 980. Example: Totoal 200 and Done 50 give 920*50/200+60 = 290, shown as 29.0%; Done 0 gives
// 60.
uint32_t TTransferClassThread::ProgressPosition(int64_t Totoal, int64_t Done) {
  // Nothing was counted when the drive was walked, yet data moves: a file grew since. Show it as done.
  if (Totoal <= 0) return 980;
  // Multiplying before dividing keeps the integer steps fine; Done 250 against 200 gives 1210,
  // which is clamped below.
  const int64_t position = 920 * Done / Totoal + 60;
  // A negative Done would give a value below zero, so the bar is held at 0.
  if (position < 0) return 0;
  // A file that grew since the walk carries the data past its total: the bar stops at its end, and the
  // percentage at 100.0%, instead of going beyond them.
  return position > 1000 ? 1000 : static_cast<uint32_t>(position);
}

// Position is in tenths: 290 becomes "29.0%", 1000 becomes "100.0%", 5 becomes "0.5%".
std::string TTransferClassThread::ProgressPercentText(uint32_t Position) {
  // Formatted by hand so that no locale can turn the point into a comma.
  return std::to_string(Position / 10) + "." + std::to_string(Position % 10) + "%";
}

void TTransferClassThread::Execute() {
  // Reset at each start because the checks after the run read them to build the result and the
  // closing lines.
  ErrorWileCallbak = 0;
  DriveWritten = false;
  EndedEarly = false;
  // Level 2 marks routine steps; errors and notices are recorded at level 0.
  Record(2, kLogActionInfo, T("Log - Transfer Works - Transfer thread started"));
  FBarPosition = 0;
  // Started before any Show, so states that Show leaves pending because of the interval are still
  // handed over by the flusher.
  ShowFlusherStart();
  try {
    FFlabelACaption = T("MainWizard - Transfer - Prepeairing");
    FFlabelBCaption.clear();
    FFLabelPCaption = ProgressPercentText(0);
    Show();
    // The program info and every callback are set before Start, so each event of the run reaches
    // this object.
    Transfer->SetProgramInfo(&ProgramInfoInUse());
    EventsBind();
    FBarPosition = 10;
    FFLabelPCaption = ProgressPercentText(10);
    Show();
    // An exception of any type ends the run with a false result and is turned into reason lines by
    // ExceptionHandle.
    FResult = TransferStart();
  } catch (...) {
    FResult = false;
    ExceptionHandle(std::current_exception());
  }
  // Going through ErrorAdd, the removed or kept image line also makes the result false.
  if (!ImageRemovedLine.empty()) ErrorAdd(ImageRemovedLine);
  // Any line added by ErrorAdd turns a transfer that reported success into a failure.
  FResult = FResult && ErrorWileCallbak == 0;
  // Both flags are set together only with a caught exception or a failed file restore, so the
  // result is already false and this line only explains the drive's state.
  if (DriveWritten && EndedEarly) ErrorAdd(T("Log - Transfer Works - Drive incomplete"));
  Record(2, kLogActionInfo,
         T("Log - Transfer Works - Transfer thread finished Result") + (FResult ? "True" : "False"));
  if (FResult) {
    // Only a successful run jumps to the full bar; a failed one leaves it where the last progress
    // event put it.
    FBarPosition = 1000;
    FFLabelPCaption = ProgressPercentText(FBarPosition);
  }
  LabelsSet(T("Main Wizard - Finished"), "");
  // Every state handed over has been shown before the thread ends and its object may go.
  ShowFlusherStop();
  Synchronize([] {});
}

// Its return value becomes FResult before the error count is taken into account.
bool TTransferClassThread::TransferStart() { return Transfer->Start(); }

// Each setter stores a lambda that forwards to a member here; some lambdas drop the arguments
// their handler does not use, such as the folder of frame events or the code of restore events.
void TTransferClassThread::EventsBind() {
  TTransfer& t = *Transfer;
  t.SetOnBackupInitialize([this] { BackupInitialize(); });
  t.SetOnBackupCollectingParameters([this] { BackupCollectingParameters(); });
  t.SetOnFileFound([this](const std::string& folder, const std::string& name) { FileFound(folder, name); });
  t.SetOnFolderFound([this](const std::string& folder) { FolderFound(folder); });
  t.SetOnBootCodeBackup([this](const std::string& device) { BootCodeBackup(device); });
  t.SetOnBackupFiles([this] { BackupFiles(); });
  t.SetOnFolderAddedToCollection([this](const std::string& folder, uint32_t code, bool result, bool& next) {
    FolderAddedToCollection(folder, code, result, next);
  });
  t.SetOnAddingFileIntoCollection(
      [this](const std::string& folder, const std::string& name) { AddingFileIntoCollection(folder, name); });
  t.SetOnFileMetaInfoCalculated(
      [this](const std::string& folder, const std::string& name, const TAtomicUnit& unit, uint32_t code,
             bool result, bool& next) { FileMetaInfoCalculated(folder, name, unit, code, result, next); });
  t.SetOnAddingFileFrameIntoCollection([this](const std::string& folder, const std::string& name) {
    AddingFileFrameIntoCollection(folder, name);
  });
  // Backup and restore progress share one handler, so both phases move the same bar on the same
  // scale.
  t.SetOnBackupPerfom([this](int64_t total, int64_t done) { Progress(total, done); });
  t.SetOnFrameAddedToTheCollection([this](const std::string&, const std::string& name, uint32_t id,
                                          uint32_t code, bool result, const TAtomicUnit& unit, bool& next) {
    // Both frame events share FrameAdded and differ only in the log keys passed.
    FrameAdded("Log - Transfer Works - Frame added to Frames Collection",
               "Log - Transfer Works - Frame add to Frames Collection error", name, id, code, result, unit,
               next);
  });
  t.SetOnFrameAddedToTheFilesCollection([this](const std::string&, const std::string& name, uint32_t id,
                                               uint32_t code, bool result, const TAtomicUnit& unit,
                                               bool& next) {
    FrameAdded("Log - Transfer Works - Frame added to Files Collection",
               "Log - Transfer Works - Frame added to Files Collection error", name, id, code, result, unit,
               next);
  });
  t.SetOnFileSplitFailed([this](const std::string& folder, const std::string& name, uint32_t code,
                                 const std::string& reason) {
    FileSplitFailed(folder, name, code, reason);
  });
  t.SetOnBackupFinishing([this] { BackupFinishing(); });
  t.SetOnNameCaseDuplicate(
      [this](const std::string& folder, const std::string& name) { NameCaseDuplicate(folder, name); });
  t.SetOnPartitionNotKept([this](uint32_t number, uint8_t type, int64_t bytes, const std::string& label) {
    PartitionNotKept(number, type, bytes, label);
  });
  t.SetOnBackupImageRemoved(
      [this](const std::string& image, bool removed) { BackupImageRemoved(image, removed); });
  t.SetOnRestoreInitialize([this] { RestoreInitialize(); });
  t.SetOnRestoreCollectingParameters([this] { RestoreCollectingParameters(); });
  t.SetOnBootCodeRestore([this](const std::string& device) { BootCodeRestore(device); });
  t.SetOnDriveFormat([this](const std::string& device) { DriveFormat(device); });
  t.SetOnRestoreFiles([this] { RestoreFiles(); });
  t.SetOnFolderRestore(
      [this](const std::string& folder, bool result, bool& next) { FolderRestore(folder, result, next); });
  t.SetOnFileRestore([this](const std::string& folder, const std::string& name, const TAtomicUnit& unit,
                            uint32_t, bool, bool& next) { FileRestore(folder, name, unit, next); });
  t.SetOnFileFrameRestore([this](const std::string&, const std::string&, int64_t id, const TAtomicUnit& unit,
                                 uint32_t, bool result,
                                 bool& next) { FileFrameRestore(id, unit, result, next); });
  t.SetOnRestorePerfom([this](int64_t total, int64_t done) { Progress(total, done); });
  t.SetOnFileCRCCheck([this](const std::string& folder, const std::string& name, const TAtomicUnit& stored,
                             const TAtomicUnit& checked, uint32_t, bool result,
                             bool& next) { FileCRCCheck(folder, name, stored, checked, result, next); });
  t.SetOnFileRestoreFailed([this](const std::string& folder, const std::string& name,
                                  const std::string& reason) { FileRestoreFailed(folder, name, reason); });
  t.SetOnBootLoaderRestore([this](const std::string& file, bool reinstalled, const std::string& text) {
    BootLoaderRestore(file, reinstalled, text);
  });
  t.SetOnRestoreFinishing([this] { RestoreFinishing(); });
  t.SetOnImageNotSealed([this] { ImageNotSealed(); });
  t.SetOnSourceMounted(
      [this](const std::string& device, const std::string& mountPoint) { SourceMounted(device, mountPoint); });
}

// Takes a snapshot of the four display fields, so the worker may change them again at once while
// the window still shows each step in order.
void TTransferClassThread::Show() {
  bool queue = false;
  bool wait = false;
  {
    std::lock_guard lock(ShowLock);
    ShowStates.push_back({FFlabelACaption, FFlabelBCaption, FFLabelPCaption, FBarPosition});
    // More than 4096 pending states means the window is behind: the hand-over is forced past the
    // interval and the worker then blocks until it has run. Example: after the 4097th push, wait
    // is true.
    wait = ShowStates.size() > kShowPendingMax;
    // Decided under the same lock as the push, so the worker and the flusher thread cannot both
    // queue a hand-over.
    queue = ShowHandOverDue(wait);
  }
  // Queued outside the lock, as ShowStatesApply takes ShowLock on the window's side; waiting for
  // it while holding the lock would deadlock.
  if (queue) Queue([this] { ShowStatesApply(); });
  // Hand-overs run in order: the one queued for these states runs first.
  if (wait) Synchronize([] {});
}

// Callers hold ShowLock. At most one hand-over is outstanding, since ShowQueued stays set until
// ShowStatesApply clears it; none is queued with nothing pending; and unless Now is set, none
// within 20 ms of the last. Example: queued at 0 ms and asked again at 15 ms without Now, it
// returns false and the states wait for the flusher.
bool TTransferClassThread::ShowHandOverDue(bool Now) {
  const auto now = std::chrono::steady_clock::now();
  if (ShowQueued || ShowStates.empty() || (!Now && now - ShowQueuedAt < kShowInterval)) return false;
  ShowQueued = true;
  ShowQueuedAt = now;
  return true;
}

// The stop flag is cleared before the thread starts, so the flusher's loop does not end at once.
void TTransferClassThread::ShowFlusherStart() {
  ShowFlusherStopping = false;
  ShowFlusher = std::thread(&TTransferClassThread::ShowFlusherRun, this);
}

// Wakes every 20 ms, or sooner when notified, to hand over states that Show left pending because
// the interval had not passed, so the last state of a burst still reaches the window.
void TTransferClassThread::ShowFlusherRun() {
  std::unique_lock lock(ShowLock);
  while (!ShowFlusherStopping) {
    // A timed wait with no predicate: a timeout and an early wake both just retest the stop flag
    // and the due rule.
    ShowFlusherChanged.wait_for(lock, kShowInterval);
    if (ShowFlusherStopping || !ShowHandOverDue(false)) continue;
    // The lock is released around Queue, so Show and ShowStatesApply are not held up while it
    // runs.
    lock.unlock();
    try {
      Queue([this] { ShowStatesApply(); });
    } catch (const std::exception&) {
      // Without a window there is nothing to show the states in.
    }
    lock.lock();
  }
}

// Stops and joins the flusher, then forces one last hand-over of whatever is still pending.
void TTransferClassThread::ShowFlusherStop() {
  {
    std::lock_guard lock(ShowLock);
    // Set under the lock, so the flusher cannot miss it between its check and its wait.
    ShowFlusherStopping = true;
  }
  ShowFlusherChanged.notify_all();
  if (ShowFlusher.joinable()) ShowFlusher.join();
  bool queue = false;
  {
    std::lock_guard lock(ShowLock);
    // If a hand-over is already outstanding this returns false; that one still shows the remaining
    // states, because ShowStatesApply takes the whole list.
    queue = ShowHandOverDue(true);
  }
  if (queue) Queue([this] { ShowStatesApply(); });
}

// Runs on the window's side. The list is swapped out under the lock and applied afterwards, so
// Show is held up only for the swap, and states pushed after a hand-over was queued are shown by
// that same hand-over.
void TTransferClassThread::ShowStatesApply() {
  std::vector<TShowState> states;
  {
    std::lock_guard lock(ShowLock);
    states.swap(ShowStates);
    // Cleared together with the swap, so the next Show may queue a new hand-over.
    ShowQueued = false;
  }
  for (const TShowState& state : states) {
    // The states are applied in the order they were pushed; controls that are not set are skipped.
    if (FlabelA != nullptr) FlabelA->SetCaption(state.A);
    if (FLabelB != nullptr) FLabelB->SetCaption(state.B);
    if (FLabelP != nullptr) FLabelP->SetCaption(state.P);
    if (FProgressBar != nullptr) FProgressBar->SetPosition(state.Position);
  }
}

// Leaves the percent text and the bar position as they are.
void TTransferClassThread::LabelsSet(const std::string& A, const std::string& B) {
  FFlabelACaption = A;
  FFlabelBCaption = B;
  Show();
}

// Called from both progress events; ProgressPosition gives the scale.
void TTransferClassThread::Progress(int64_t Totoal, int64_t Done) {
  FBarPosition = ProgressPosition(Totoal, Done);
  FFLabelPCaption = ProgressPercentText(FBarPosition);
  Show();
}

void TTransferClassThread::Record(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text) {
  // Without a log set, records are dropped.
  if (FLog != nullptr)
    FLog->RecordWithDetainLavelAdd(DetailLevel, ActionType, T("Log - Transfer Works"), 0, Text);
}

// When a profile is set and the path is a drive path, the first two characters are dropped and the
// profile's physical drive path is named after it; otherwise the path is returned unchanged.
std::string TTransferClassThread::PathShown(const std::string& Path) const {
  const TTransferProfile* profile = Transfer->TransferProfile();
  if (profile == nullptr || !platform::IsDrivePath(Path)) return Path;
  return Path.substr(2) + " on " + profile->PhysicalDrivePath();
}

// Every line added here counts in ErrorWileCallbak, which Execute uses to mark the run failed.
void TTransferClassThread::ErrorAdd(const std::string& Line) {
  ErrorMessage.push_back(Line);
  ++ErrorWileCallbak;
}

// Sorts a caught exception into the reason lines the user reads; FException holds it only while
// this runs and is cleared at the end.
void TTransferClassThread::ExceptionHandle(std::exception_ptr Error) {
  FException = Error;
  try {
    // Rethrown so the catch clauses can select by type; an abort is caught first and adds no line
    // and sets no flag.
    std::rethrow_exception(Error);
  } catch (const platform::EAbort&) {
  } catch (const std::exception& e) {
    // The drive layer's write failures come while the drive is partitioned and formatted.
    DriveWritten = DriveWritten || Is<TDiskFormatWriteException>(e);
    // Any exception except a stopped restore counts as an early end; with DriveWritten set,
    // Execute then reports the drive as incomplete.
    EndedEarly = !Is<TRestoreStoppedException>(e);
    // The class name and full message go to the log only.
    const std::string details = T("Log - Transfer Works - Error from source") + ExceptionClassName(e) +
                                T("Log - Transfer Works - With message start") + e.what() +
                                T("Log - Transfer Works - With message end");
    bool known = false;
    for (const TExceptionReason& reason : kExceptionReasons) {
      if (!reason.Matches(e)) continue;
      const std::string reasonText = T(reason.ReasonKey);
      Record(0, kLogActionError, reasonText + " " + details);
      // Pushed directly rather than through ErrorAdd, since the caught exception has already made
      // the result false.
      ErrorMessage.push_back(reasonText);
      // The user reads what happened; the class that carried it is for the log.
      if (reason.WithDetails) ErrorMessage.push_back(e.what());
      known = true;
      break;
    }
    // Exceptions outside the table go to the program's exception action on the window's side.
    if (!known) ExceptionShow(e);
  } catch (...) {
    // A thrown value that is not a std::exception is wrapped so it can be shown the same way.
    ExceptionShow(platform::Exception("an exception of unknown type"));
  }
  FException = nullptr;
}

// E is captured by reference, which holds only because Synchronize runs the call before it
// returns, as the last line of Execute also relies on.
void TTransferClassThread::ExceptionShow(const std::exception& E) {
  Synchronize([this, &E] {
    // The program's exception action is used when one is set; otherwise the message goes to
    // standard error.
    if (MainExceptionActionLocal) {
      MainExceptionActionLocal(this, E);
    } else {
      std::cerr << E.what() << std::endl;
    }
  });
}

void TTransferClassThread::BackupInitialize() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Initializing"));
}

void TTransferClassThread::BackupCollectingParameters() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Collecting parameters"));
}

// Discovery events update the window for each entry found, with the log line at level 2.
void TTransferClassThread::FileFound(const std::string& folder, const std::string& filename) {
  RecordBuilt(2, kLogActionInfo, [&] { return T("Log - Transfer Works - Found file") + folder + filename; });
  LabelsSet(T("MainWizard - Transfer - Discovering files and folders"), folder + filename);
}

void TTransferClassThread::FolderFound(const std::string& folder) {
  RecordBuilt(2, kLogActionInfo, [&] { return T("Log - Transfer Works - Found folder") + folder; });
  LabelsSet(T("MainWizard - Transfer - Discovering files and folders"), folder);
}

void TTransferClassThread::BootCodeBackup(const std::string& PhysicalDevice) {
  Record(2, kLogActionInfo,
         T("Log - Transfer Works - Copying boot data from physical disc") + PhysicalDevice);
  LabelsSet(T("MainWizard - Transfer - Saving boot data"),
            T("MainWizard - Transfer - Physical drive") + PhysicalDevice);
}

void TTransferClassThread::BackupFiles() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Backuping files"));
}

// Logs with the raw folder but adds the user's error line through PathShown, and passes the result
// back through ContinueFlag.
void TTransferClassThread::FolderAddedToCollection(const std::string& Folder, uint32_t ErrorCode,
                                                   bool OperationResult, bool& ContinueFlag) {
  // One key serves both the log line and the error line.
  const std::string key = OperationResult ? "Log - Transfer Works - Folder into collection added"
                                          : "Log - Transfer Works - Folder into collection added failed";
  RecordBuilt(2, OperationResult ? kLogActionInfo : kLogActionError,
              [&] { return T(key) + Folder + " " + CodeText(ErrorCode); });
  if (!OperationResult) ErrorAdd(T(key) + " " + PathShown(Folder));
  ContinueFlag = OperationResult;
}

void TTransferClassThread::AddingFileIntoCollection(const std::string& folder, const std::string& filename) {
  RecordBuilt(2, kLogActionInfo, [&] { return T("Log - Transfer Works - Saving file") + folder + filename; });
  LabelsSet(T("MainWizard - Transfer - Adding files CRC"), folder + filename);
}

// The folder is not used here; the user's error line names only the file.
void TTransferClassThread::FileMetaInfoCalculated(const std::string&, const std::string& filename,
                                                  const TAtomicUnit& FileMetaInfo, uint32_t ErrorCode,
                                                  bool OperationResult, bool& ContinueFlag) {
  const std::string key = OperationResult ? "Log - Transfer Works - Added file into collection AU"
                                          : "Log - Transfer Works - Adding file into collection error AU";
  RecordBuilt(2, OperationResult ? kLogActionInfo : kLogActionError,
              [&] { return T(key) + AtomicUnitToText(FileMetaInfo) + " " + CodeText(ErrorCode); });
  if (!OperationResult) ErrorAdd(T(key) + " " + filename);
  ContinueFlag = OperationResult;
}

void TTransferClassThread::AddingFileFrameIntoCollection(const std::string& folder,
                                                         const std::string& filename) {
  LabelsSet(T("MainWizard - Transfer - Adding files"), folder + filename);
}

// Shared by both frame events. A failure is always recorded at level 0 with the key given and
// counts as an error; a success is recorded at level 2.
void TTransferClassThread::FrameAdded(const std::string& SuccessKey, const std::string& FailureKey,
                                      const std::string& filename, uint32_t ID, uint32_t ErrorCode,
                                      bool OperationResult, const TAtomicUnit& AtumicUnit,
                                      bool& ContinueFlag) {
  // Built once and used by whichever branch runs.
  const auto text = [&] {
    return "ID #" + std::to_string(ID) + ", " + "Atomic Unit: " + AtomicUnitToText(AtumicUnit) + " " +
           CodeText(ErrorCode);
  };
  if (OperationResult) {
    RecordBuilt(2, kLogActionInfo, [&] { return T(SuccessKey) + text(); });
  } else {
    Record(0, kLogActionError, T(FailureKey) + text());
    ErrorAdd(T(FailureKey) + " " + filename);
  }
  ContinueFlag = OperationResult;
}

// Recorded in full with folder and code, while the user's line names only the file and the reason.
void TTransferClassThread::FileSplitFailed(const std::string& folder, const std::string& filename,
                                           uint32_t ErrorCode, const std::string& Reason) {
  const std::string text = T("Log - Transfer Works - File backup failed");
  Record(0, kLogActionError, MessageWithReason(text + folder + filename + " " + CodeText(ErrorCode), Reason));
  ErrorAdd(MessageWithReason(text + " " + filename, Reason));
}

void TTransferClassThread::BackupFinishing() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Finishing process"));
}

// Counts as an error, and the path in the user's line goes through PathShown.
void TTransferClassThread::NameCaseDuplicate(const std::string& Folder, const std::string& Name) {
  const std::string text = T("Log - Transfer Works - Name differs only in case");
  Record(0, kLogActionError, text + Folder + Name);
  ErrorAdd(text + PathShown(Folder + Name));
}

// A notice, not an error: it is logged, kept in Notices and leaves the result unchanged. Example:
// partition 2 of 1048576 bytes with an empty label gives text ending in "2, type ..., 1048576
// bytes" with no label part.
void TTransferClassThread::PartitionNotKept(uint32_t Number, uint8_t PartitionType, int64_t Bytes,
                                            const std::string& Label) {
  std::string text = T("Log - Transfer Works - Partition not kept") + std::to_string(Number) + ", type " +
                     TPartitionInfoWorks::TypeText(PartitionType) + ", " + std::to_string(Bytes) + " bytes";
  if (!Label.empty()) text += ", label \"" + Label + "\"";
  Record(0, kLogActionInfo, text);
  Notices.push_back(text);
}

// Only the last call's line is kept, and Execute adds it to the errors once the run is over.
void TTransferClassThread::BackupImageRemoved(const std::string& Image, bool Removed) {
  const std::string key = Removed ? "Log - Transfer Works - Unfinished image removed"
                                  : "Log - Transfer Works - Unfinished image kept";
  Record(0, kLogActionError, T(key) + Image);
  // Said after the reason the backup ended with.
  ImageRemovedLine = T(key) + Image;
}

void TTransferClassThread::RestoreInitialize() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Restore is initializing"));
}

void TTransferClassThread::RestoreCollectingParameters() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Collection parameters"));
}

void TTransferClassThread::BootCodeRestore(const std::string&) {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Partitioning"));
  LabelsSet(T("MainWizard - Transfer - Partitioning drive"), "");
}

void TTransferClassThread::DriveFormat(const std::string&) {
  // From this point an early end leaves the drive partly written, which Execute reports.
  DriveWritten = true;
  Record(2, kLogActionInfo, T("Log - Transfer Works - Formatting drive"));
  LabelsSet(T("MainWizard - Transfer - Formatting drive"), "");
}

void TTransferClassThread::RestoreFiles() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Restoing files"));
}

void TTransferClassThread::FolderRestore(const std::string& Folder, bool OperationResult,
                                         bool& ContinueFlag) {
  if (OperationResult) {
    RecordBuilt(2, kLogActionInfo, [&] { return T("Log - Transfer Works - Created folder") + Folder; });
  } else {
    Record(2, kLogActionError, T("Log - Transfer Works - Create folder failed") + Folder);
    ErrorAdd(T("Log - Transfer Works - Create folder failed") + " " + PathShown(Folder));
  }
  // The label is set whether or not the folder was created.
  LabelsSet(T("MainWizard - Transfer - Restoring folders"), Folder);
  ContinueFlag = OperationResult;
}

void TTransferClassThread::FileRestore(const std::string& Folder, const std::string& FileName,
                                       const TAtomicUnit& AtumicUnit, bool& ContinueFlag) {
  RecordBuilt(2, kLogActionInfo, [&] {
    return T("Log - Transfer Works - Restoring file") + Folder + FileName + " " +
           "Atomic Unit: " + AtomicUnitToText(AtumicUnit);
  });
  LabelsSet(T("MainWizard - Transfer - Restoring files"), Folder + FileName);
  ContinueFlag = false;
}

void TTransferClassThread::FileFrameRestore(int64_t ID, const TAtomicUnit& AtumicUnit, bool OperationResult,
                                            bool& ContinueFlag) {
  // Only logged; the window keeps showing the file's label.
  RecordBuilt(2, kLogActionInfo, [&] {
    return "Frame ID #" + std::to_string(ID) + " " + T("MainWizard - Transfer - restored") +
           "Atomic Unit: " + AtomicUnitToText(AtumicUnit);
  });
  ContinueFlag = OperationResult;
}

// A failed check is logged with both atomic units and counts as an error; the label is updated
// either way.
void TTransferClassThread::FileCRCCheck(const std::string& Folder, const std::string& filename,
                                        const TAtomicUnit& AtumicUnit, const TAtomicUnit& AtumicUnitChecked,
                                        bool OperationResult, bool& ContinueFlag) {
  if (OperationResult) {
    RecordBuilt(2, kLogActionInfo, [&] {
      return T("Log - Transfer Works - File CRC check OK") + T("Log - Transfer Works - Atomic Unit Checked") +
             AtomicUnitToText(AtumicUnitChecked);
    });
  } else {
    Record(2, kLogActionError,
           T("Log - Transfer Works - File CRC check Failed") +
               T("Log - Transfer Works - Atomic Unit Checked") + AtomicUnitToText(AtumicUnitChecked) + " " +
               T("Log - Transfer Works - Original Atomic Unit") + AtomicUnitToText(AtumicUnit));
    ErrorAdd(T("Log - Transfer Works - File CRC check Failed") + " " + filename);
  }
  LabelsSet(T("MainWizard - Transfer - Restoring files CRC"), Folder + filename);
  ContinueFlag = OperationResult;
}

void TTransferClassThread::FileRestoreFailed(const std::string& Folder, const std::string& FileName,
                                             const std::string& Reason) {
  const std::string text = T("Log - Transfer Works - File restore failed");
  // The files' restore ends here.
  EndedEarly = true;
  Record(0, kLogActionError, text + Folder + FileName + " " + Reason);
  // Unlike the log line, the user's line leaves out the folder.
  ErrorAdd(text + " " + FileName + ": " + Reason);
}

// A reinstalled boot loader is only logged; a failed one becomes a warning, kept apart from the
// errors so it does not change the result.
void TTransferClassThread::BootLoaderRestore(const std::string& File, bool Reinstalled,
                                             const std::string& Text) {
  if (Reinstalled) {
    Record(0, kLogActionInfo, T("Log - Transfer Works - Boot loader reinstalled") + File + ": " + Text);
    return;
  }
  const std::string text = T("Log - Transfer Works - Drive may not boot");
  Record(0, kLogActionWarning, text + File + ": " + Text);
  WarningMessage.push_back(text + PathShown(File) + ": " + Text);
}

void TTransferClassThread::RestoreFinishing() {
  Record(2, kLogActionInfo, T("Log - Transfer Works - Finishing restore"));
}

// A notice, kept with the others in Notices and not counted as an error.
void TTransferClassThread::SourceMounted(const std::string& Device, const std::string& MountPoint) {
  const std::string text = T("Log - Transfer Works - Source mounted") + Device + " (" + MountPoint + ")";
  Record(0, kLogActionInfo, text);
  Notices.push_back(text);
}

// A notice only; it does not count as an error.
void TTransferClassThread::ImageNotSealed() {
  const std::string text = T("Log - Transfer Works - Image carries no seal");
  Record(0, kLogActionInfo, text);
  Notices.push_back(text);
}

// Runs one transfer job on a worker thread and connects it to a window: every event of the job becomes a
// log record, phase texts for two labels, a percentage for a third and a progress bar position; the errors
// the user is to see are gathered as lines, and the thread ends with a result.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ThreadClass.h"
#include "log/ExceptionActionClassHeaders.h"
#include "log/LogClass.h"
#include "transfer/TransferClass.h"
#include "transfer/TransferClassThreadHeaders.h"

class TTransferClassThread : public TThread {
 public:
  TTransferClassThread();
  ~TTransferClassThread() override;

  TTransfer& TransferObj() { return *Transfer; }
  // Asks the running transfer to end at its next folder, file or frame (TTransfer::StopRequest); the
  // windowed programs' stop button and the command-line program's Ctrl-C. Safe from any thread.
  void StopRequest() { Transfer->StopRequest(); }
  // Read on the main thread once the thread has ended.
  bool OperationResult() const { return FResult; }
  std::string ErrorMessageText() const;
  const std::vector<std::string>& ErrorMessageLines() const { return ErrorMessage; }
  // What the user is to know of a transfer that succeeded (a restored drive that may not boot).
  const std::vector<std::string>& WarningMessageLines() const { return WarningMessage; }
  // What the user should read even when the transfer succeeds (partitions the image does not keep, an image
  // without a seal).
  const std::vector<std::string>& NoticeLines() const { return Notices; }

  TProgramLog* Log() const { return FLog; }
  void SetLog(TProgramLog* Value) { FLog = Value; }
  void SetProgressBar(TTransferProgressBar* Value) { FProgressBar = Value; }
  void SetLabelA(TTransferLabel* Value) { FlabelA = Value; }
  void SetLabelB(TTransferLabel* Value) { FLabelB = Value; }
  void SetLabelP(TTransferLabel* Value) { FLabelP = Value; }
  void SetMainExceptionAction(TMainExceptionAction Value) { MainExceptionActionLocal = std::move(Value); }

  // The position of the bar and the percentage text for a progress event: 60 to 980 while data moves, up to
  // 1000 (100.0%) when a file grew since the drive was walked.
  static uint32_t ProgressPosition(int64_t Totoal, int64_t Done);
  static std::string ProgressPercentText(uint32_t Position);

 protected:
  void Execute() override;
  // Runs the job; overridable so that the handlers can be driven by another sequence of events.
  virtual bool TransferStart();

 private:
  void EventsBind();
  // Hands the captions and the bar position to the main thread without waiting for it, so that a transfer of
  // many small files does not wait for the window at every file; each state is shown, in order. States
  // given while the window has not come round yet go with one hand-over.
  void Show();
  void ShowStatesApply();
  // With ShowLock held: whether a hand-over of the pending states is due now (Now: whatever the time);
  // marks it queued when it is.
  bool ShowHandOverDue(bool Now);
  void ShowFlusherStart();
  void ShowFlusherRun();
  // Stops the flusher and hands over every pending state.
  void ShowFlusherStop();
  void LabelsSet(const std::string& A, const std::string& B);
  void Progress(int64_t Totoal, int64_t Done);
  void Record(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text);
  // Records the text that Text() makes, building it only when the log keeps records of this detail: the
  // records of every file and frame cost more than the transfer of a small file otherwise.
  template <typename TText>
  void RecordBuilt(uint8_t DetailLevel, uint8_t ActionType, const TText& Text) {
    if (FLog != nullptr && FLog->LogActive() && FLog->LogLavel() >= DetailLevel)
      Record(DetailLevel, ActionType, Text());
  }
  void ErrorAdd(const std::string& Line);
  // A drive path in a line the user reads: where it lies on the disk the user named ("\\Docs on /dev/sdb"),
  // not the drive letter the program gave the disk's volume.
  std::string PathShown(const std::string& Path) const;
  void ExceptionHandle(std::exception_ptr Error);
  void ExceptionShow(const std::exception& E);

  void BackupInitialize();
  void BackupCollectingParameters();
  void FileFound(const std::string& folder, const std::string& filename);
  void FolderFound(const std::string& folder);
  void BootCodeBackup(const std::string& PhysicalDevice);
  void BackupFiles();
  void FolderAddedToCollection(const std::string& Folder, uint32_t ErrorCode, bool OperationResult,
                               bool& ContinueFlag);
  void AddingFileIntoCollection(const std::string& folder, const std::string& filename);
  void FileMetaInfoCalculated(const std::string& folder, const std::string& filename,
                              const TAtomicUnit& FileMetaInfo, uint32_t ErrorCode, bool OperationResult,
                              bool& ContinueFlag);
  void AddingFileFrameIntoCollection(const std::string& folder, const std::string& filename);
  void FrameAdded(const std::string& SuccessKey, const std::string& FailureKey, const std::string& filename,
                  uint32_t ID, uint32_t ErrorCode, bool OperationResult, const TAtomicUnit& AtumicUnit,
                  bool& ContinueFlag);
  void FileSplitFailed(const std::string& folder, const std::string& filename, uint32_t ErrorCode,
                       const std::string& Reason);
  void BackupFinishing();
  void NameCaseDuplicate(const std::string& Folder, const std::string& Name);
  void PartitionNotKept(uint32_t Number, uint8_t PartitionType, int64_t Bytes, const std::string& Label);
  void BackupImageRemoved(const std::string& Image, bool Removed);
  void RestoreInitialize();
  void RestoreCollectingParameters();
  void BootCodeRestore(const std::string& PhysicalDevice);
  void DriveFormat(const std::string& PhysicalDevice);
  void RestoreFiles();
  void FolderRestore(const std::string& Folder, bool OperationResult, bool& ContinueFlag);
  void FileRestore(const std::string& Folder, const std::string& FileName, const TAtomicUnit& AtumicUnit,
                   bool& ContinueFlag);
  void FileFrameRestore(int64_t ID, const TAtomicUnit& AtumicUnit, bool OperationResult, bool& ContinueFlag);
  void FileCRCCheck(const std::string& Folder, const std::string& filename, const TAtomicUnit& AtumicUnit,
                    const TAtomicUnit& AtumicUnitChecked, bool OperationResult, bool& ContinueFlag);
  void FileRestoreFailed(const std::string& Folder, const std::string& FileName, const std::string& Reason);
  void BootLoaderRestore(const std::string& File, bool Reinstalled, const std::string& Text);
  void RestoreFinishing();
  void ImageNotSealed();
  void SourceMounted(const std::string& Device, const std::string& MountPoint);

  TProgramLog* FLog = nullptr;
  TTransferProgressBar* FProgressBar = nullptr;
  TTransferLabel* FlabelA = nullptr;
  TTransferLabel* FLabelB = nullptr;
  TTransferLabel* FLabelP = nullptr;
  std::unique_ptr<TTransfer> Transfer;
  bool FResult = false;
  std::exception_ptr FException;
  TMainExceptionAction MainExceptionActionLocal;
  std::vector<std::string> ErrorMessage;
  std::vector<std::string> WarningMessage;
  int64_t ErrorWileCallbak = 0;
  std::string FFlabelACaption;
  std::string FFlabelBCaption;
  std::string FFLabelPCaption;
  uint32_t FBarPosition = 0;
  struct TShowState {
    std::string A;
    std::string B;
    std::string P;
    uint32_t Position;
  };
  // States handed over and not shown yet, whether a hand-over that shows them is queued and when the last
  // one was; far behind, the thread waits for the window. The window is woken at most every few
  // milliseconds for all the states since; the flusher hands over what is left when the transfer goes
  // quiet.
  std::mutex ShowLock;
  std::vector<TShowState> ShowStates;
  bool ShowQueued = false;
  std::chrono::steady_clock::time_point ShowQueuedAt;
  bool ShowFlusherStopping = false;
  std::condition_variable ShowFlusherChanged;
  std::thread ShowFlusher;
  std::string ImageRemovedLine;
  // Restore: the drive was written to, and the restore ended before its last file (a failure, not a stop,
  // which says so in its own line), so the drive is incomplete.
  bool DriveWritten = false;
  bool EndedEarly = false;
  std::vector<std::string> Notices;
};

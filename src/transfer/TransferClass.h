// One transfer of one drive: a backup copies the drive's boot data, folders and files into an image; a
// restore partitions and formats the drive from the image's boot data, writes the image's folders and files
// onto it and checks every file against its digests. Every step is reported through an event; the job
// itself logs and shows nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "transfer/TransferClassHeaders.h"

// The options every program of the product gives a job: frames of 524,288 bytes with the index cached, a
// 4 MiB write buffer, scrambling on, and the restore module that self-extracting images begin with, which
// lies in the application folder (ending with a delimiter).
TTransferOptions TransferOptionsStandard(const std::string& ApplicationFolder);

class TTransfer {
 public:
  TTransfer() = default;
  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;

  // Runs the transfer the profile asks for (TBackupRun, TRestoreRun) on this thread; false for an unknown
  // transfer type. Fatal conditions leave as exceptions after the image has been closed.
  bool Start();
  // Asks the running job to end at its next folder, file or frame; it then raises TBackupStoppedException
  // (the image is removed) or TRestoreStoppedException (what was written is flushed). Safe from any thread
  // and from a signal handler.
  void StopRequest() { LocalVariables.StopRequested = true; }
  bool StopRequested() const { return LocalVariables.StopRequested; }

  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }
  TTransferProfile* TransferProfile() const { return LocalOptions.TransferProfile; }
  void SetTransferProfile(TTransferProfile* Value) { LocalOptions.TransferProfile = Value; }
  const TTransferOptions& TransferOptions() const { return LocalOptions.TransferOptions; }
  void SetTransferOptions(const TTransferOptions& Value) { LocalOptions.TransferOptions = Value; }

  int64_t FrameSize() const { return LocalOptions.TransferOptions.FrameSize; }
  void SetFrameSize(int64_t Value) { LocalOptions.TransferOptions.FrameSize = Value; }
  bool FramesCacheApplicable() const { return LocalOptions.TransferOptions.FramesCacheApplicable; }
  void SetFramesCacheApplicable(bool Value) { LocalOptions.TransferOptions.FramesCacheApplicable = Value; }
  int64_t FileSize() const { return LocalOptions.TransferOptions.FileSize; }
  void SetFileSize(int64_t Value) { LocalOptions.TransferOptions.FileSize = Value; }
  bool WriteBufferEnabled() const { return LocalOptions.TransferOptions.WriteBufferEnabled; }
  void SetWriteBufferEnabled(bool Value) { LocalOptions.TransferOptions.WriteBufferEnabled = Value; }
  int64_t WriteBufferSize() const { return LocalOptions.TransferOptions.WriteBufferSize; }
  void SetWriteBufferSize(int64_t Value) { LocalOptions.TransferOptions.WriteBufferSize = Value; }
  int64_t SFXShift() const { return LocalOptions.TransferOptions.SFXShift; }
  void SetSFXShift(int64_t Value) { LocalOptions.TransferOptions.SFXShift = Value; }
  const std::string& SFXFilePath() const { return LocalOptions.TransferOptions.SFXFilePath; }
  void SetSFXFilePath(const std::string& Value) { LocalOptions.TransferOptions.SFXFilePath = Value; }
  bool Encryption() const { return LocalOptions.TransferOptions.Encryption; }
  void SetEncryption(bool Value) { LocalOptions.TransferOptions.Encryption = Value; }
  // Restore onto one of several targets at once: the frames come from Source, shared by the targets' jobs,
  // as its member number Member, and nothing is written before every target is ready.
  void SetSharedFrames(TSharedFramesSource* Source, size_t Member) {
    LocalOptions.SharedFrames = Source;
    LocalOptions.SharedFramesMember = Member;
  }
  // A restore reads the whole image once to check it against its seal before it touches the drive; a
  // caller that checked it already (once for several targets) says so, and the restore does not read it
  // again.
  void SetImageSealChecked(bool Value) { LocalOptions.ImageSealChecked = Value; }

  // Events; each may be left empty.
  const TOnBackupInitialize& OnBackupInitialize() const { return LocalOptions.OnBackupInitialize; }
  void SetOnBackupInitialize(TOnBackupInitialize Value) {
    LocalOptions.OnBackupInitialize = std::move(Value);
  }
  const TOnBackupCollectingParameters& OnBackupCollectingParameters() const {
    return LocalOptions.OnBackupCollectingParameters;
  }
  void SetOnBackupCollectingParameters(TOnBackupCollectingParameters Value) {
    LocalOptions.OnBackupCollectingParameters = std::move(Value);
  }
  const TOnFileFoundEvent& OnFileFound() const { return LocalOptions.OnFileFound; }
  void SetOnFileFound(TOnFileFoundEvent Value) { LocalOptions.OnFileFound = std::move(Value); }
  const TOnFolderFoundEvent& OnFolderFound() const { return LocalOptions.OnFolderFound; }
  void SetOnFolderFound(TOnFolderFoundEvent Value) { LocalOptions.OnFolderFound = std::move(Value); }
  const TOnBootCodeBackup& OnBootCodeBackup() const { return LocalOptions.OnBootCodeBackup; }
  void SetOnBootCodeBackup(TOnBootCodeBackup Value) { LocalOptions.OnBootCodeBackup = std::move(Value); }
  const TOnBackupFiles& OnBackupFiles() const { return LocalOptions.OnBackupFiles; }
  void SetOnBackupFiles(TOnBackupFiles Value) { LocalOptions.OnBackupFiles = std::move(Value); }
  const TOnFolderAddedToCollection& OnFolderAddedToCollection() const {
    return LocalOptions.OnFolderAddedToCollection;
  }
  void SetOnFolderAddedToCollection(TOnFolderAddedToCollection Value) {
    LocalOptions.OnFolderAddedToCollection = std::move(Value);
  }
  const TOnAddingFileIntoCollection& OnAddingFileIntoCollection() const {
    return LocalOptions.OnAddingFileIntoCollection;
  }
  void SetOnAddingFileIntoCollection(TOnAddingFileIntoCollection Value) {
    LocalOptions.OnAddingFileIntoCollection = std::move(Value);
  }
  const TOnFileMetaInfoCalculated& OnFileMetaInfoCalculated() const {
    return LocalOptions.OnFileMetaInfoCalculated;
  }
  void SetOnFileMetaInfoCalculated(TOnFileMetaInfoCalculated Value) {
    LocalOptions.OnFileMetaInfoCalculated = std::move(Value);
  }
  const TOnAddingFileFrameIntoCollection& OnAddingFileFrameIntoCollection() const {
    return LocalOptions.OnAddingFileFrameIntoCollection;
  }
  void SetOnAddingFileFrameIntoCollection(TOnAddingFileFrameIntoCollection Value) {
    LocalOptions.OnAddingFileFrameIntoCollection = std::move(Value);
  }
  const TOnBackupPerfomEvent& OnBackupPerfom() const { return LocalOptions.OnBackupPerfom; }
  void SetOnBackupPerfom(TOnBackupPerfomEvent Value) { LocalOptions.OnBackupPerfom = std::move(Value); }
  const TOnFrameAddedToTheCollection& OnFrameAddedToTheCollection() const {
    return LocalOptions.OnFrameAddedToTheCollection;
  }
  void SetOnFrameAddedToTheCollection(TOnFrameAddedToTheCollection Value) {
    LocalOptions.OnFrameAddedToTheCollection = std::move(Value);
  }
  const TOnFrameAddedToTheFilesCollection& OnFrameAddedToTheFilesCollection() const {
    return LocalOptions.OnFrameAddedToTheFilesCollection;
  }
  void SetOnFrameAddedToTheFilesCollection(TOnFrameAddedToTheFilesCollection Value) {
    LocalOptions.OnFrameAddedToTheFilesCollection = std::move(Value);
  }
  const TOnFileSplitFailed& OnFileSplitFailed() const { return LocalOptions.OnFileSplitFailed; }
  void SetOnFileSplitFailed(TOnFileSplitFailed Value) { LocalOptions.OnFileSplitFailed = std::move(Value); }
  const TOnBackupFinishing& OnBackupFinishing() const { return LocalOptions.OnBackupFinishing; }
  void SetOnBackupFinishing(TOnBackupFinishing Value) { LocalOptions.OnBackupFinishing = std::move(Value); }
  const TOnNameCaseDuplicate& OnNameCaseDuplicate() const { return LocalOptions.OnNameCaseDuplicate; }
  void SetOnNameCaseDuplicate(TOnNameCaseDuplicate Value) {
    LocalOptions.OnNameCaseDuplicate = std::move(Value);
  }
  const TOnPartitionNotKept& OnPartitionNotKept() const { return LocalOptions.OnPartitionNotKept; }
  void SetOnPartitionNotKept(TOnPartitionNotKept Value) {
    LocalOptions.OnPartitionNotKept = std::move(Value);
  }
  const TOnBackupImageRemoved& OnBackupImageRemoved() const { return LocalOptions.OnBackupImageRemoved; }
  void SetOnBackupImageRemoved(TOnBackupImageRemoved Value) {
    LocalOptions.OnBackupImageRemoved = std::move(Value);
  }
  const TOnRestoreInitialize& OnRestoreInitialize() const { return LocalOptions.OnRestoreInitialize; }
  void SetOnRestoreInitialize(TOnRestoreInitialize Value) {
    LocalOptions.OnRestoreInitialize = std::move(Value);
  }
  const TOnRestoreCollectingParameters& OnRestoreCollectingParameters() const {
    return LocalOptions.OnRestoreCollectingParameters;
  }
  void SetOnRestoreCollectingParameters(TOnRestoreCollectingParameters Value) {
    LocalOptions.OnRestoreCollectingParameters = std::move(Value);
  }
  const TOnBootCodeRestore& OnBootCodeRestore() const { return LocalOptions.OnBootCodeRestore; }
  void SetOnBootCodeRestore(TOnBootCodeRestore Value) { LocalOptions.OnBootCodeRestore = std::move(Value); }
  const TOnDriveFormat& OnDriveFormat() const { return LocalOptions.OnDriveFormat; }
  void SetOnDriveFormat(TOnDriveFormat Value) { LocalOptions.OnDriveFormat = std::move(Value); }
  const TOnRestoreFiles& OnRestoreFiles() const { return LocalOptions.OnRestoreFiles; }
  void SetOnRestoreFiles(TOnRestoreFiles Value) { LocalOptions.OnRestoreFiles = std::move(Value); }
  const TOnFolderRestore& OnFolderRestore() const { return LocalOptions.OnFolderRestore; }
  void SetOnFolderRestore(TOnFolderRestore Value) { LocalOptions.OnFolderRestore = std::move(Value); }
  const TOnFileRestore& OnFileRestore() const { return LocalOptions.OnFileRestore; }
  void SetOnFileRestore(TOnFileRestore Value) { LocalOptions.OnFileRestore = std::move(Value); }
  const TOnFileFrameRestore& OnFileFrameRestore() const { return LocalOptions.OnFileFrameRestore; }
  void SetOnFileFrameRestore(TOnFileFrameRestore Value) {
    LocalOptions.OnFileFrameRestore = std::move(Value);
  }
  const TOnRestorePerfom& OnRestorePerfom() const { return LocalOptions.OnRestorePerfom; }
  void SetOnRestorePerfom(TOnRestorePerfom Value) { LocalOptions.OnRestorePerfom = std::move(Value); }
  const TOnFileCRCCheck& OnFileCRCCheck() const { return LocalOptions.OnFileCRCCheck; }
  void SetOnFileCRCCheck(TOnFileCRCCheck Value) { LocalOptions.OnFileCRCCheck = std::move(Value); }
  const TOnFileRestoreFailed& OnFileRestoreFailed() const { return LocalOptions.OnFileRestoreFailed; }
  void SetOnFileRestoreFailed(TOnFileRestoreFailed Value) {
    LocalOptions.OnFileRestoreFailed = std::move(Value);
  }
  const TOnBootLoaderRestore& OnBootLoaderRestore() const { return LocalOptions.OnBootLoaderRestore; }
  void SetOnBootLoaderRestore(TOnBootLoaderRestore Value) {
    LocalOptions.OnBootLoaderRestore = std::move(Value);
  }
  const TOnRestoreFinishing& OnRestoreFinishing() const { return LocalOptions.OnRestoreFinishing; }
  void SetOnRestoreFinishing(TOnRestoreFinishing Value) {
    LocalOptions.OnRestoreFinishing = std::move(Value);
  }
  const TOnImageNotSealed& OnImageNotSealed() const { return LocalOptions.OnImageNotSealed; }
  void SetOnImageNotSealed(TOnImageNotSealed Value) { LocalOptions.OnImageNotSealed = std::move(Value); }
  const TOnSourceMounted& OnSourceMounted() const { return LocalOptions.OnSourceMounted; }
  void SetOnSourceMounted(TOnSourceMounted Value) { LocalOptions.OnSourceMounted = std::move(Value); }

 private:
  struct TLocalVariables {
    std::atomic<bool> StopRequested{false};
  };

  TTransferLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};

// One transfer of one drive: a backup copies the drive's boot data, folders and files into an image; a
// restore partitions and formats the drive from the image's boot data, writes the image's folders and files
// onto it and checks every file against its digests. Every step is reported through an event; the job
// itself logs and shows nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/TransferClassHeaders.h"

class TProgramInfo;
class TTransferProfile;
class TFramesCollection;
class TFileSplitter;
class TFilesCollection;
class TMBRCollectionClass;
class TFoldersCollection;
class TStreamIOContainer;

class TTransfer {
 public:
  TTransfer();
  ~TTransfer();
  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;

  // Runs the transfer the profile asks for; false for an unknown transfer type. Fatal conditions leave as
  // exceptions after the image has been closed.
  bool Start();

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

  void SetOnBackupInitialize(TOnBackupInitialize Value) { LocalOptions.OnBackupInitialize = std::move(Value); }
  void SetOnBackupCollectingParameters(TOnBackupCollectingParameters Value) {
    LocalOptions.OnBackupCollectingParameters = std::move(Value);
  }
  void SetOnFileFound(TOnFileFoundEvent Value) { LocalOptions.OnFileFound = std::move(Value); }
  void SetOnFolderFound(TOnFolderFoundEvent Value) { LocalOptions.OnFolderFound = std::move(Value); }
  void SetOnBootCodeBackup(TOnBootCodeBackup Value) { LocalOptions.OnBootCodeBackup = std::move(Value); }
  void SetOnBackupFiles(TOnBackupFiles Value) { LocalOptions.OnBackupFiles = std::move(Value); }
  void SetOnFolderAddedToCollection(TOnFolderAddedToCollection Value) {
    LocalOptions.OnFolderAddedToCollection = std::move(Value);
  }
  void SetOnAddingFileIntoCollection(TOnAddingFileIntoCollection Value) {
    LocalOptions.OnAddingFileIntoCollection = std::move(Value);
  }
  void SetOnFileMetaInfoCalculated(TOnFileMetaInfoCalculated Value) {
    LocalOptions.OnFileMetaInfoCalculated = std::move(Value);
  }
  void SetOnAddingFileFrameIntoCollection(TOnAddingFileFrameIntoCollection Value) {
    LocalOptions.OnAddingFileFrameIntoCollection = std::move(Value);
  }
  void SetOnBackupPerfom(TOnBackupPerfomEvent Value) { LocalOptions.OnBackupPerfom = std::move(Value); }
  void SetOnFrameAddedToTheCollection(TOnFrameAddedToTheCollection Value) {
    LocalOptions.OnFrameAddedToTheCollection = std::move(Value);
  }
  void SetOnFrameAddedToTheFilesCollection(TOnFrameAddedToTheFilesCollection Value) {
    LocalOptions.OnFrameAddedToTheFilesCollection = std::move(Value);
  }
  void SetOnFileSplitFailed(TOnFileSplitFailed Value) { LocalOptions.OnFileSplitFailed = std::move(Value); }
  void SetOnBackupFinishing(TOnBackupFinishing Value) { LocalOptions.OnBackupFinishing = std::move(Value); }
  void SetOnRestoreInitialize(TOnRestoreInitialize Value) { LocalOptions.OnRestoreInitialize = std::move(Value); }
  void SetOnRestoreCollectingParameters(TOnRestoreCollectingParameters Value) {
    LocalOptions.OnRestoreCollectingParameters = std::move(Value);
  }
  void SetOnBootCodeRestore(TOnBootCodeRestore Value) { LocalOptions.OnBootCodeRestore = std::move(Value); }
  void SetOnDriveFormat(TOnDriveFormat Value) { LocalOptions.OnDriveFormat = std::move(Value); }
  void SetOnRestoreFiles(TOnRestoreFiles Value) { LocalOptions.OnRestoreFiles = std::move(Value); }
  void SetOnFolderRestore(TOnFolderRestore Value) { LocalOptions.OnFolderRestore = std::move(Value); }
  void SetOnFileRestore(TOnFileRestore Value) { LocalOptions.OnFileRestore = std::move(Value); }
  void SetOnFileFrameRestore(TOnFileFrameRestore Value) { LocalOptions.OnFileFrameRestore = std::move(Value); }
  void SetOnRestorePerfom(TOnRestorePerfom Value) { LocalOptions.OnRestorePerfom = std::move(Value); }
  void SetOnFileCRCCheck(TOnFileCRCCheck Value) { LocalOptions.OnFileCRCCheck = std::move(Value); }
  void SetOnFileRestoreFailed(TOnFileRestoreFailed Value) { LocalOptions.OnFileRestoreFailed = std::move(Value); }
  void SetOnRestoreFinishing(TOnRestoreFinishing Value) { LocalOptions.OnRestoreFinishing = std::move(Value); }

 private:
  struct TLocalOptions {
    TTransferProfile* TransferProfile = nullptr;
    TTransferOptions TransferOptions;
    const TProgramInfo* ProgramInfo = nullptr;
    TOnBackupInitialize OnBackupInitialize;
    TOnBackupCollectingParameters OnBackupCollectingParameters;
    TOnFileFoundEvent OnFileFound;
    TOnFolderFoundEvent OnFolderFound;
    TOnBootCodeBackup OnBootCodeBackup;
    TOnBackupFiles OnBackupFiles;
    TOnFolderAddedToCollection OnFolderAddedToCollection;
    TOnAddingFileIntoCollection OnAddingFileIntoCollection;
    TOnFileMetaInfoCalculated OnFileMetaInfoCalculated;
    TOnAddingFileFrameIntoCollection OnAddingFileFrameIntoCollection;
    TOnBackupPerfomEvent OnBackupPerfom;
    TOnFrameAddedToTheCollection OnFrameAddedToTheCollection;
    TOnFrameAddedToTheFilesCollection OnFrameAddedToTheFilesCollection;
    TOnFileSplitFailed OnFileSplitFailed;
    TOnBackupFinishing OnBackupFinishing;
    TOnRestoreInitialize OnRestoreInitialize;
    TOnRestoreCollectingParameters OnRestoreCollectingParameters;
    TOnBootCodeRestore OnBootCodeRestore;
    TOnDriveFormat OnDriveFormat;
    TOnRestoreFiles OnRestoreFiles;
    TOnFolderRestore OnFolderRestore;
    TOnFileRestore OnFileRestore;
    TOnFileFrameRestore OnFileFrameRestore;
    TOnRestorePerfom OnRestorePerfom;
    TOnFileCRCCheck OnFileCRCCheck;
    TOnFileRestoreFailed OnFileRestoreFailed;
    TOnRestoreFinishing OnRestoreFinishing;
  };
  struct TLocalVariables {
    std::unique_ptr<TFramesCollection> FramesCollection;
    std::unique_ptr<TFileSplitter> FileSplitter;
    std::unique_ptr<TFilesCollection> FilesCollection;
    std::unique_ptr<TMBRCollectionClass> MBRCollection;
    std::unique_ptr<TFoldersCollection> FoldersCollection;
    std::unique_ptr<TStreamIOContainer> StreamIOContainer;
    std::string FileFolderProcessingNow;
    std::string FileNameProcessingNow;
    TAtomicUnit FileMetaInfoProcessingNow;
    std::vector<TFilesList> FilesListArray;
    std::vector<std::string> FoldersArray;
  };

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  int64_t FileSizeTotoal = 0;
  int64_t FileSizeDone = 0;
};

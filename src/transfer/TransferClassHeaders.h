// Records, events and exceptions of the transfer job (TransferClass.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "collections/AtomicUnitManager.h"
#include "platform/Exceptions.h"

class TTransferProfile;
class TProgramInfo;
class TSharedFramesSource;

// What the caller sets before Start; both programs and the command-line program use the same values.
struct TTransferOptions {
  int64_t FrameSize = 0;
  bool FramesCacheApplicable = false;
  int64_t FileSize = 0;
  bool WriteBufferEnabled = false;
  int64_t WriteBufferSize = 0;
  int64_t SFXShift = 0;
  std::string SFXFilePath;
  bool Encryption = false;
  uint32_t EncryptionType = 0;
  uint32_t EncryptionCryptArrayDataLengthWhole = 0;
  uint32_t EncryptionCryptArrayDataSkipSequenceBytes = 0;
  uint32_t EncryptionCryptArrayMetaDataLengthWhole = 0;
  uint32_t EncryptionCryptArrayMetaDataSkipSequenceBytes = 0;
};

// One file found on the source volume.
struct TFilesList {
  std::string Folder;  // ends with a backslash
  std::string Name;
  int64_t Size = 0;
};

// The streams of an image: the collections' stream IDs and names, and the file names of their
// separate-file mode, which images never use.
struct TImageStream {
  int64_t ID;
  const char* StreamName;
  const char* FileName;
};
constexpr TImageStream kFramesStream = {905, "FramesCollection.bin", "Frames.collection"};
constexpr TImageStream kFilesStream = {74, "FilesCollection.bin", "Files.collection"};
constexpr TImageStream kPartitioningStream = {213, "PartitioningCollection.bin", "MBR.collection"};
constexpr TImageStream kFoldersStream = {41, "FoldersCollection.bin", "Folders.Collection"};
// Extension streams take IDs from 1000 up: what the four streams above cannot say, in streams that a reader
// without them would not miss. A build refuses an image that holds one it does not know, instead of
// restoring the image in part.
constexpr int64_t kExtensionStreamFirst = 1000;
constexpr TImageStream kSealStream = {1000, "SealCollection.bin", "Seal.collection"};
constexpr TImageStream kShortNamesStream = {1001, "ShortNamesCollection.bin", "ShortNames.collection"};
// The extension streams this build knows.
constexpr TImageStream kExtensionStreams[] = {kSealStream, kShortNamesStream};
constexpr const char* kImageCollectionFolder = ".\\Out\\";

// The partition types a transfer accepts: FAT16, FAT32 (CHS), FAT32 (LBA), FAT16 (LBA).
constexpr bool TransferPartitionTypeSupported(uint8_t PartitionType) {
  return PartitionType == 0x06 || PartitionType == 0x0B || PartitionType == 0x0C || PartitionType == 0x0E;
}

// Events. A handler may be left empty; ContinueFlag arrives preset to true.
using TOnBackupInitialize = std::function<void()>;
using TOnBackupCollectingParameters = std::function<void()>;
using TOnFileFoundEvent = std::function<void(const std::string& folder, const std::string& filename)>;
using TOnFolderFoundEvent = std::function<void(const std::string& folder)>;
using TOnBootCodeBackup = std::function<void(const std::string& PhysicalDevice)>;
using TOnBackupFiles = std::function<void()>;
using TOnFolderAddedToCollection = std::function<void(const std::string& Folder, uint32_t ErrorCode,
                                                      bool OperationResult, bool& ContinueFlag)>;
using TOnAddingFileIntoCollection =
    std::function<void(const std::string& folder, const std::string& filename)>;
using TOnFileMetaInfoCalculated = std::function<void(const std::string& folder, const std::string& filename,
                                                     const TAtomicUnit& FileMetaInfo, uint32_t ErrorCode,
                                                     bool OperationResult, bool& ContinueFlag)>;
using TOnAddingFileFrameIntoCollection =
    std::function<void(const std::string& folder, const std::string& filename)>;
using TOnBackupPerfomEvent = std::function<void(int64_t Totoal, int64_t Done)>;
using TOnFrameAddedToTheCollection = std::function<void(
    const std::string& folder, const std::string& filename, uint32_t ID, uint32_t ErrorCode,
    bool OperationResult, const TAtomicUnit& AtumicUnit, bool& ContinueFlag)>;
using TOnFrameAddedToTheFilesCollection = TOnFrameAddedToTheCollection;
// A file whose data could not be stored whole (the source could not be read or the image not written);
// ErrorCode is the splitter's, Reason says why where it is known (empty otherwise).
using TOnFileSplitFailed = std::function<void(const std::string& folder, const std::string& filename,
                                              uint32_t ErrorCode, const std::string& Reason)>;
using TOnBackupFinishing = std::function<void()>;
// A folder or file passed over because an earlier name in its folder differs from it only in case.
using TOnNameCaseDuplicate = std::function<void(const std::string& Folder, const std::string& Name)>;
// A partition of the source drive beyond the first, which the image does not keep: its number (2 to 4),
// type, size and label (empty when it has none that can be read).
using TOnPartitionNotKept =
    std::function<void(uint32_t Number, uint8_t PartitionType, int64_t Bytes, const std::string& Label)>;
// A backup that did not complete leaves no image behind: Removed tells whether the file could be deleted.
using TOnBackupImageRemoved = std::function<void(const std::string& Image, bool Removed)>;

using TOnRestoreInitialize = std::function<void()>;
using TOnRestoreCollectingParameters = std::function<void()>;
using TOnBootCodeRestore = std::function<void(const std::string& PhysicalDevice)>;
using TOnDriveFormat = std::function<void(const std::string& PhysicalDevice)>;
using TOnRestoreFiles = std::function<void()>;
using TOnFolderRestore =
    std::function<void(const std::string& Folder, bool OperationResult, bool& ContinueFlag)>;
using TOnFileRestore =
    std::function<void(const std::string& Folder, const std::string& FileName, const TAtomicUnit& AtumicUnit,
                       uint32_t ErrorCode, bool OperationResult, bool& ContinueFlag)>;
using TOnFileFrameRestore = std::function<void(const std::string& Folder, const std::string& FileName,
                                               int64_t ID, const TAtomicUnit& AtumicUnit, uint32_t ErrorCode,
                                               bool OperationResult, bool& ContinueFlag)>;
using TOnRestorePerfom = std::function<void(int64_t Totoal, int64_t Done)>;
using TOnFileCRCCheck = std::function<void(
    const std::string& Folder, const std::string& filename, const TAtomicUnit& AtumicUnit,
    const TAtomicUnit& AtumicUnitChecked, uint32_t ErrorCode, bool OperationResult, bool& ContinueFlag)>;
// A file that could not be created or written on the target; the restore of files ends with it.
using TOnFileRestoreFailed =
    std::function<void(const std::string& Folder, const std::string& FileName, const std::string& Reason)>;
// The boot loader's pointers to its files were re-installed for their new places (Reinstalled), or could not
// be, and the drive may not boot; Text says what was done or why not.
using TOnBootLoaderRestore =
    std::function<void(const std::string& File, bool Reinstalled, const std::string& Text)>;
using TOnRestoreFinishing = std::function<void()>;
// The image was made before images were sealed: nothing could check its bytes before the drive was written.
using TOnImageNotSealed = std::function<void()>;
// The backup's source has a file system mounted, Device at MountPoint: it was flushed before the backup read
// it, and what is changed on it during the backup is not in the image.
using TOnSourceMounted = std::function<void(const std::string& Device, const std::string& MountPoint)>;

// What the caller of a transfer sets before Start: the profile, the options, the frames shared with other
// targets (a restore onto several at once, as member SharedFramesMember), whether the image's seal was
// checked already, and the events.
struct TTransferLocalOptions {
  TTransferProfile* TransferProfile = nullptr;
  TTransferOptions TransferOptions;
  const TProgramInfo* ProgramInfo = nullptr;
  TSharedFramesSource* SharedFrames = nullptr;
  size_t SharedFramesMember = 0;
  // The caller checked the image against its seal before the restore (once for several targets).
  bool ImageSealChecked = false;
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
  TOnBackupImageRemoved OnBackupImageRemoved;
  TOnPartitionNotKept OnPartitionNotKept;
  TOnNameCaseDuplicate OnNameCaseDuplicate;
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
  TOnBootLoaderRestore OnBootLoaderRestore;
  TOnRestoreFinishing OnRestoreFinishing;
  TOnImageNotSealed OnImageNotSealed;
  TOnSourceMounted OnSourceMounted;
};

// Fatal conditions of a transfer; each carries only its message.
using TTransferException = platform::Exception;
VELLORAN_DECLARE_EXCEPTION(TCollectionOpenException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TCollectionCloseException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TFileSystemException, TTransferException);
// The drive's first partition is not typed FAT16 or FAT32; the message names its type.
VELLORAN_DECLARE_EXCEPTION(TPartitionTypeException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TFileSystemInImageException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TPartitioningBackupException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TPartitioningBackupWrongFormatException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TPartitioningBackupWrongFileSystemFormatException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TPartitioningRestoreWringMBRExtendedlength, TTransferException);
// The image's catalogues hold what no volume can hold (paths leaving the volume, a truncated boot record).
VELLORAN_DECLARE_EXCEPTION(TImageDamagedException, TTransferException);
// A backup could not store a frame in the image; the message says why (a full disk, ...).
VELLORAN_DECLARE_EXCEPTION(TImageWriteException, TTransferException);
// The transfer was asked to stop (StopRequest) and ended at the next folder, file or frame.
VELLORAN_DECLARE_EXCEPTION(TTransferStoppedException, TTransferException);
VELLORAN_DECLARE_EXCEPTION(TBackupStoppedException, TTransferStoppedException);
VELLORAN_DECLARE_EXCEPTION(TRestoreStoppedException, TTransferStoppedException);
// A backup could not read its source drive; the message names the sector and the reason.
VELLORAN_DECLARE_EXCEPTION(TSourceReadException, TTransferException);
// The drive did not take the stored times or attributes of a restored file or folder.
VELLORAN_DECLARE_EXCEPTION(TTargetMetaDataException, TTransferException);
// What a restore wrote could not be flushed onto the drive.
VELLORAN_DECLARE_EXCEPTION(TTargetFlushException, TTransferException);
// The restore module does not fit in front of the container of a self-extracting image.
VELLORAN_DECLARE_EXCEPTION(TSelfExtractingModuleTooLargeException, TTransferException);

// One restore onto one target: checks the image against its seal and its catalogues, partitions and formats
// the drive from the image's boot data, writes every folder and file and checks each file as the drive gives
// it back, then re-installs the boot loader's pointers and flushes the drive. The target is held against
// every other transfer from before it is partitioned until the last flush.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "drive/DiskFormatClassHeaders.h"
#include "platform/RawDisk.h"
#include "transfer/RestoreGroupClass.h"
#include "transfer/TransferRunClass.h"

class TFramesPrefetch;
struct TFetchedFrame;
class TFileReadBack;
class TWorkerThread;
struct TFilePreference;
struct TFolderRecord;
namespace platform {
class FileStream;
class DiskReservation;
}
namespace FilesCollcetionClassHeaders {
struct TFrameMetaInfo;
}

class TRestoreRun : public TTransferRun {
 public:
  TRestoreRun(const TTransferLocalOptions& Options, TTransferImage& TransferImage, const std::atomic<bool>& StopFlag);
  ~TRestoreRun();
  TRestoreRun(const TRestoreRun&) = delete;
  TRestoreRun& operator=(const TRestoreRun&) = delete;

  // True when every file was written and checked; fatal conditions leave as exceptions after the image has
  // been closed and the drive flushed and released.
  bool Run();

 private:
  struct TLocalVariables {
    // What the drive is prepared with: the stored boot data and partition type, and what the stored folders
    // and files take of a volume, for the fit check.
    TTargetPreparation Target;
    // SYSLINUX's boot sector and the stored paths of its ldlinux.sys, whose sector pointers move with it.
    bool SyslinuxBootSector = false;
    std::vector<std::string> SyslinuxFiles;
    bool FileRestoreFailed = false;
    // The frames fetched ahead, and the number of the content being written.
    std::unique_ptr<TFramesPrefetch> FramesPrefetch;
    size_t ContentNumber = 0;
    // Digests each written file as it is read back.
    std::unique_ptr<TWorkerThread> Digester;
    // Reads back each file of several frames while it is written.
    std::unique_ptr<TFileReadBack> ReadBack;
    // The files written and not yet checked, and whether the last file checked lets the other paths of its
    // content be written.
    TRestoreGroup WrittenFiles;
    bool ContentGoesOn = true;
    // The target kept against every other transfer of ours for the whole run.
    std::unique_ptr<platform::DiskReservation> TargetReservation;
    // The raw-disk hold of the target (RawDiskHold).
    platform::RawHandle TargetHold = platform::RawHandleInvalid;
    // Writing the target began: it is flushed at the end, whatever happened.
    bool TargetWritten = false;
  };

  using TStoredFrames = std::vector<FilesCollcetionClassHeaders::TFrameMetaInfo>;

  void ImageOpen();
  void SealCheck();
  void ParametersCollect();
  void BootDataCheck();
  void BootDataRestore();
  void BootLoaderRestore();
  bool FoldersAndFilesRestore();
  void FramesPrefetchStart();
  TFetchedFrame FrameTake();
  void FolderRestore(const TFolderRecord& Folder);
  bool ContentRestore(const TAtomicUnit& FileMetaInfo, const std::vector<TFilePreference>& Paths,
                      const TStoredFrames& Frames);
  TWrittenFile FileWrite(const TAtomicUnit& FileMetaInfo, const TFilePreference& Path,
                         const std::string& Folder, const TStoredFrames& Frames);
  void FramesWrite(platform::FileStream& Stream, TWrittenFile& File);
  bool WrittenFilesCheck();
  bool WrittenFileCheck(const TWrittenFile& File);
  TAtomicUnit CheckedUnit(const TWrittenFile& File, const std::string& Path);
  void FileMetaSet(const std::string& File, const TFilePreference& Path);
  void Finish();
  void TargetImageCheck();
  void TargetReserve();
  void TargetHold();
  void TargetFlush();

  TLocalVariables LocalVariables;
};

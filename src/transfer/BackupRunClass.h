// One backup: creates the image, walks the source volume, stores the drive's boot data, then every folder
// and every file, cut into frames stored once each. An image that misses anything is removed, so a backup
// either leaves a complete image or none.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "transfer/TransferRunClass.h"

class TFileSplitter;
namespace platform {
class DiskReservation;
class FileReplacement;
struct FindData;
}
class TFileFramesReader;

class TBackupRun : public TTransferRun {
 public:
  TBackupRun(const TTransferLocalOptions& Options, TTransferImage& TransferImage, const std::atomic<bool>& StopFlag);
  ~TBackupRun();
  TBackupRun(const TBackupRun&) = delete;
  TBackupRun& operator=(const TBackupRun&) = delete;

  // True when the image holds everything; fatal conditions leave as exceptions after the image has been
  // closed and removed.
  bool Run();

 private:
  struct TLocalVariables {
    std::unique_ptr<TFileSplitter> FileSplitter;
    std::string FileFolderProcessingNow;
    std::string FileNameProcessingNow;
    TAtomicUnit FileMetaInfoProcessingNow;
    // Reads each file once, for its unit and its first frames.
    std::unique_ptr<TFileFramesReader> FileReader;
    std::vector<TFilesList> FilesListArray;
    std::vector<std::string> FoldersArray;
    // The source kept against a restore onto it for the whole run.
    std::unique_ptr<platform::DiskReservation> SourceReservation;
    // The image being written, under its temporary name until it is complete.
    std::unique_ptr<platform::FileReplacement> Replacement;
    // Something was not stored; the image would look complete without it.
    bool BackupIncomplete = false;
    // The splitter never raises, so what ends a backup inside a frame waits here until the split returns.
    std::exception_ptr FrameFailure;
    // The frames read again behind the held ones take turns in two places; one of them may wait to be
    // stored while the next is digested.
    struct TSplitFrame {
      int64_t ID = 0;
      std::vector<uint8_t> Bytes;
      TAtomicUnit Unit;
    };
    TSplitFrame SplitFrames[2];
    size_t SplitTurn = 0;
    bool SplitPending = false;
  };

  void SourceReserve();
  void SourceMountsFlush();
  void ImageRemove();
  void ImageCommit();
  void ImageHold();
  // Where the image is written: the temporary name beside its own.
  const std::string& ImagePath() const;
  void ImageCreate();
  void SelfExtractingModuleCheck() const;
  void SourceVolumeCheck() const;
  void ParametersCollect();
  void FolderWalk(const std::string& Folder, int Depth);
  void ShortNameKeep(const std::string& Path, const platform::FindData& Found);
  void BootDataBackup();
  void PartitionsNotKeptReport();
  void FoldersAndFilesBackup();
  bool FileBackup(const TFilesList& File);
  void FilesReadAhead(size_t& Next);
  void SplitFrameReady(int64_t ID, const std::vector<uint8_t>& BufferRAW);
  // Stores the frame that waits to be stored, if one does.
  void SplitFrameStore();
  void FrameBackup(int64_t ID, const std::vector<uint8_t>& BufferRAW, const TAtomicUnit& Unit);
  std::string ImageWriteFailureReason(uint32_t Code, size_t FrameBytes) const;
  void ImageSeal();
  void Finish();
  void ImageSync() const;

  TLocalVariables LocalVariables;
};

#include "transfer/BackupRunClass.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/FailureReason.h"
#include "common/WorkerThreadClass.h"
#include "container/FileSplitterClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/DiskFormatClassHeaders.h"
#include "drive/MBRCollection.h"
#include "drive/PartitionInfoWorks.h"
#include "platform/DiskReservation.h"
#include "platform/FileApi.h"
#include "platform/FileReplacement.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "transfer/FileFramesReaderClass.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/ImageSealWorks.h"
#include "transfer/TransferImageClass.h"
#include "transfer/TransferProfileClass.h"

namespace {

// Paths on FAT volumes are at most 260 characters, so no real folder tree is deeper; a deeper one loops.
constexpr int kFolderDepthMax = 130;
// How much of a file a backup holds in memory after reading it once; the frames behind are read again.
constexpr int64_t kFramesHeldMax = 48 << 20;
// How many small files, and how many of their bytes, a backup reads ahead of the file it stores.
constexpr size_t kReadAheadFilesMax = 16;
constexpr int64_t kReadAheadBytesMax = 1 << 20;

}  // namespace

TBackupRun::TBackupRun(const TTransferLocalOptions& Options, TTransferImage& TransferImage,
                       const std::atomic<bool>& StopFlag)
    : TTransferRun(Options, TransferImage, StopFlag) {
  LocalVariables.FileSplitter = std::make_unique<TFileSplitter>();
}

TBackupRun::~TBackupRun() = default;

bool TBackupRun::Run() {
  LocalVariables.BackupIncomplete = false;
  bool complete = false;
  try {
    complete = RunThenFinish(
        [this] {
          SourceReserve();
          SourceMountsFlush();
          ImageCreate();
          // Only FAT volumes can be listed here; a volume of another kind is refused by its partition type,
          // with the reason the user must hear, instead of failing as if it were a damaged FAT volume.
          std::exception_ptr walkFailure;
          try {
            SourceVolumeCheck();
            ParametersCollect();
          } catch (const platform::EVolumeDamaged&) {
            walkFailure = std::current_exception();
          } catch (const TFileSystemException&) {
            walkFailure = std::current_exception();
          }
          BootDataBackup();
          if (walkFailure) std::rethrow_exception(walkFailure);
          FoldersAndFilesBackup();
          if (LocalVariables.BackupIncomplete) return false;
          ImageSeal();
          return true;
        },
        [this] { Finish(); });
    if (complete) ImageCommit();
  } catch (const platform::EReadError& e) {
    // Only the source drive is read here.
    ImageRemove();
    throw TSourceReadException(e.what());
  } catch (...) {
    ImageRemove();
    throw;
  }
  if (!complete) ImageRemove();
  return complete;
}

// An image that misses folders, files or frames would pass for a complete one, so it is not kept; an image
// it was to replace stays as it was.
void TBackupRun::ImageRemove() {
  if (!LocalVariables.Replacement) return;
  const std::string image = LocalVariables.Replacement->TemporaryPath();
  const bool removed = LocalVariables.Replacement->Discard();
  LocalVariables.Replacement.reset();
  Fire(LocalOptions.OnBackupImageRemoved, image, removed);
}

// The complete image takes the place of the file of its name.
void TBackupRun::ImageCommit() {
  try {
    LocalVariables.Replacement->Commit();
  } catch (const platform::EFileError& e) {
    throw TImageWriteException(e.Message());
  }
  LocalVariables.Replacement.reset();
}

// The image is written under a temporary name beside its own and held there, so that a second backup to
// the same path is refused at once and an image it replaces stays whole until the new one is complete.
void TBackupRun::ImageHold() {
  try {
    LocalVariables.Replacement = std::make_unique<platform::FileReplacement>(Profile().BackupSaveToFileFullPath());
  } catch (const platform::EFileError& e) {
    throw TImageWriteException(e.Message());
  }
}

void TBackupRun::ImageCreate() {
  Fire(LocalOptions.OnBackupInitialize);
  TStreamIOContainer& c = Image.Container();
  Image.ContainerShiftSet(Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting, LocalOptions.TransferOptions);
  if (Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting) SelfExtractingModuleCheck();
  TImageFileWorks::ContainerEncryptionSet(c, LocalOptions.TransferOptions,
                                          LocalOptions.TransferOptions.Encryption);
  ImageHold();
  c.SetFileName(ImagePath());
  c.SetMoreReadOnly(false);
  c.SetOverrideForce(true);
  c.SetProgramInfo(LocalOptions.ProgramInfo);
  c.Open();
  // A self-extracting image is a program to start. On a file system without permission bits (a stick
  // mounted as vfat) the call fails and the mount's own bits apply; the image is no less complete.
  if (Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting) {
    (void)platform::SetFileExecutable(ImagePath());
  }
  LocalVariables.FileSplitter->SetFrameSize(LocalOptions.TransferOptions.FrameSize);
  Image.CollectionsConfigure(false, LocalOptions.TransferOptions, LocalOptions.ProgramInfo,
                             Profile().PhysicalDrivePath(), DriveRoot());
  Image.CollectionsOpen();
}

// The container would cut a longer module and the image would not run, so it is refused before the
// image file is touched.
void TBackupRun::SelfExtractingModuleCheck() const {
  const TTransferOptions& o = LocalOptions.TransferOptions;
  platform::FindData module;
  if (platform::FindEntry(o.SFXFilePath, platform::kSearchAnyFile, module) &&
      module.Size > static_cast<uint64_t>(o.SFXShift)) {
    throw TSelfExtractingModuleTooLargeException("Restore module " + o.SFXFilePath + " is larger than " +
                                                 std::to_string(o.SFXShift) + " bytes");
  }
}

// A volume the FAT driver does not take (FAT12, told by its cluster count, or no FAT volume at all) would
// be walked as an empty folder and give an empty image.
void TBackupRun::SourceVolumeCheck() const {
  try {
    platform::FileSystemOf(DriveRoot());
  } catch (const platform::EFOpenError& e) {
    throw TFileSystemException(e.Message());
  }
}

void TBackupRun::ParametersCollect() {
  Fire(LocalOptions.OnBackupCollectingParameters);
  LocalVariables.FilesListArray.clear();
  LocalVariables.FoldersArray.clear();
  FolderWalk(DriveRoot(), 0);
}

void TBackupRun::FolderWalk(const std::string& Folder, int Depth) {
  if (Depth > kFolderDepthMax) throw platform::EVolumeDamaged("the folder tree of " + Folder + " loops");
  platform::FileSearch search;
  platform::FindData found;
  // Names are found without regard to case, so of names that differ only in case (a damaged or foreign
  // volume) the first is the one every later access reaches; the others cannot be kept.
  std::set<std::string> names;
  for (bool more = search.First(Folder + "*", platform::kSearchAnyFile, found); more;
       more = search.Next(found)) {
    StopCheck();
    if (found.Name.empty() || found.Name == "." || found.Name == "..") continue;
    if (!names.insert(platform::UpperCase(found.Name)).second) {
      LocalVariables.BackupIncomplete = true;
      Fire(LocalOptions.OnNameCaseDuplicate, Folder, found.Name);
      continue;
    }
    const std::string path = Folder + found.Name;
    ShortNameKeep(path, found);
    if ((found.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Fire(LocalOptions.OnFolderFound, path);
      LocalVariables.FoldersArray.push_back(path);
      FolderWalk(path + "\\", Depth + 1);
    } else {
      Fire(LocalOptions.OnFileFound, Folder, found.Name);
      LocalVariables.FilesListArray.push_back({Folder, found.Name, static_cast<int64_t>(found.Size)});
    }
  }
  search.Close();
}

// The short name as the source holds it, for a restore to give back. One that cannot be kept (it could not
// stand in a short entry, or a damaged folder gives it to two entries) leaves the entry to a short name
// made from its long name, as every entry had before short names were kept.
void TBackupRun::ShortNameKeep(const std::string& Path, const platform::FindData& Found) {
  if (!Found.ShortName) return;
  uint32_t code = 0;
  (void)Image.ShortNames().Add(Path, *Found.ShortName, code);
}

void TBackupRun::BootDataBackup() {
  Fire(LocalOptions.OnBootCodeBackup, Profile().PhysicalDrivePath());
  TMBRCollectionClass& mbr = Image.Partitioning();
  uint32_t code = 0;
  try {
    if (!mbr.HandleOpen(code)) throw TPartitioningBackupException("Unable to open hadle to the drive");
    if (!mbr.BackupMBR(code)) throw TPartitioningBackupWrongFormatException("MBR Configuration is damaged");
    TPartitionTable table;
    if (!mbr.PartitionTableRecordGet(table))
      throw TPartitioningBackupWrongFormatException("MBR Configuration is damaged");
    if (!TransferPartitionTypeSupported(table[0].PartitionType)) {
      throw TPartitionTypeException(
          "the first partition is of type " + TPartitionInfoWorks::TypeText(table[0].PartitionType) +
          "; only partitions of type 0x06, 0x0B, 0x0C or 0x0E (FAT16, FAT32) are kept");
    }
    if (!mbr.BackupFSBC(code)) {
      throw TPartitioningBackupWrongFileSystemFormatException("File system header is damaged");
    }
  } catch (...) {
    mbr.HandleClose(code);
    throw;
  }
  mbr.HandleClose(code);
  PartitionsNotKeptReport();
}

// Only the first partition is kept; the others are named so that their loss is not a surprise.
void TBackupRun::PartitionsNotKeptReport() {
  TPartitionTable table;
  // The backup has read a whole master boot record already.
  if (!Image.Partitioning().PartitionTableRecordGet(table)) return;
  for (uint32_t k = 1; k < table.size(); ++k) {
    const TPrimaryPartitionData& p = table[k];
    if (p.PartitionType == 0 || p.NumberOfBlockesInPartition == 0) continue;
    const std::string label =
        TPartitionInfoWorks::VolumeLabelRead(Profile().PhysicalDrivePath(), p.LBAOfFirstSector);
    Fire(LocalOptions.OnPartitionNotKept, k + 1, p.PartitionType,
         static_cast<int64_t>(p.NumberOfBlockesInPartition) * 512, label);
  }
}

void TBackupRun::FoldersAndFilesBackup() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnBackupFiles);
  for (const std::string& folder : v.FoldersArray) {
    StopCheck();
    uint32_t code = 0;
    const bool added = Image.Folders().Add(folder, code);
    if (!added) v.BackupIncomplete = true;
    if (!FireContinue(LocalOptions.OnFolderAddedToCollection, folder, code, added)) break;
  }
  FileSizeTotoal = 0;
  for (const TFilesList& file : v.FilesListArray) FileSizeTotoal += file.Size;
  FileSizeDone = 0;
  v.FileSplitter->SetOnFrameReadyEvent(
      [this](int64_t ID, const std::vector<uint8_t>& BufferRAW) { SplitFrameReady(ID, BufferRAW); });
  v.FileReader = std::make_unique<TFileFramesReader>(LocalOptions.TransferOptions.FrameSize, kFramesHeldMax);
  const std::vector<TFilesList>& files = v.FilesListArray;
  size_t ahead = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    ahead = std::max(ahead, i);
    FilesReadAhead(ahead);
    if (!FileBackup(files[i])) break;
  }
}

// Small files are read on the second thread while the ones before them are stored. The window is topped up
// only once half of it is taken, so that the thread wakes once for several files, not for each; a file
// larger than one frame closes it, as its own reading needs that thread and its frames the memory.
void TBackupRun::FilesReadAhead(size_t& Next) {
  TFileFramesReader& reader = *LocalVariables.FileReader;
  if (reader.AheadCount() > kReadAheadFilesMax / 2 || reader.AheadBytes() > kReadAheadBytesMax / 2) return;
  const std::vector<TFilesList>& files = LocalVariables.FilesListArray;
  for (; Next < files.size(); ++Next) {
    const TFilesList& file = files[Next];
    if (file.Size > LocalOptions.TransferOptions.FrameSize || reader.AheadCount() >= kReadAheadFilesMax ||
        reader.AheadBytes() + file.Size > kReadAheadBytesMax) {
      return;
    }
    reader.ReadAhead(file.Folder + file.Name, file.Size);
  }
}

bool TBackupRun::FileBackup(const TFilesList& File) {
  TLocalVariables& v = LocalVariables;
  StopCheck();
  Fire(LocalOptions.OnAddingFileIntoCollection, File.Folder, File.Name);
  v.FileFolderProcessingNow = File.Folder;
  v.FileNameProcessingNow = File.Name;
  uint32_t code = 0;
  v.FileMetaInfoProcessingNow = TAtomicUnit();
  v.FileReader->Clear();
  const bool added = Image.Files().FileOverallAdd(
      File.Folder + File.Name, v.FileMetaInfoProcessingNow, code,
      [this](const std::string& Path) { return LocalVariables.FileReader->Read(Path); });
  if (!added) v.BackupIncomplete = true;
  if (!FireContinue(LocalOptions.OnFileMetaInfoCalculated, File.Folder, File.Name,
                    v.FileMetaInfoProcessingNow, code, added)) {
    return false;
  }
  // The frames read with the file's digest are stored from the bytes that were digested; only what was not
  // held is read again. A failing frame step ends the file as it ends the splitting of one.
  const std::vector<TFileFramesReader::TFrame>& held = v.FileReader->Frames();
  v.FrameFailure = nullptr;
  bool stored = true;
  std::string reason;
  try {
    for (size_t id = 0; id < held.size(); ++id)
      FrameBackup(static_cast<int64_t>(id), held[id].Bytes, held[id].Unit);
  } catch (const std::exception& e) {
    stored = false;
    code = TFileSplitterErrorCode::ReadFailed;
    reason = e.what();
  }
  if (stored && !v.FileReader->Whole()) {
    v.FileSplitter->SetFilePath(File.Folder + File.Name);
    v.FileSplitter->SetFrameFirst(static_cast<int64_t>(held.size()));
    v.SplitPending = false;
    stored = v.FileSplitter->Split(code);
    if (!stored) reason = v.FileSplitter->LastErrorText();
    // The last frame read is stored now, also when reading the next one failed, as it would have been
    // before that read.
    try {
      if (!v.FrameFailure) SplitFrameStore();
    } catch (const std::exception& e) {
      stored = false;
      code = TFileSplitterErrorCode::ReadFailed;
      if (reason.empty()) reason = e.what();
    }
  }
  if (v.FrameFailure) std::rethrow_exception(std::exchange(v.FrameFailure, nullptr));
  // A file that cannot be read whole leaves frames missing from the image; that must not pass unnoticed.
  if (!stored) {
    v.BackupIncomplete = true;
    Fire(LocalOptions.OnFileSplitFailed, File.Folder, File.Name, code, reason);
  }
  return true;
}

// The frames behind the held ones, as they are read again: the MD5 of each is made on the second thread
// while this thread makes its SHA-1 and stores the frame before it, so that the reading, the two digests and
// the storing overlap. The frames are stored in their order, each once its digests are complete.
void TBackupRun::SplitFrameReady(int64_t ID, const std::vector<uint8_t>& BufferRAW) {
  TLocalVariables& v = LocalVariables;
  TWorkerThread& digester = v.FileReader->Digester();
  auto& next = v.SplitFrames[v.SplitTurn];
  next.ID = ID;
  next.Bytes.assign(BufferRAW.begin(), BufferRAW.end());
  next.Unit = TAtomicUnit();
  next.Unit.Size = static_cast<int64_t>(next.Bytes.size());
  const uint8_t* data = next.Bytes.data();
  const size_t size = next.Bytes.size();
  TMD5Digest& md5 = next.Unit.MD5;
  const uint64_t ticket = digester.Submit([&md5, data, size] { md5 = MD5Buffer(data, size); });
  next.Unit.SHA1 = SHA1Buffer(data, size);
  try {
    SplitFrameStore();
  } catch (...) {
    digester.WaitFor(ticket);
    throw;
  }
  digester.WaitFor(ticket);
  v.SplitPending = true;
  v.SplitTurn = 1 - v.SplitTurn;
}

void TBackupRun::SplitFrameStore() {
  TLocalVariables& v = LocalVariables;
  if (!v.SplitPending) return;
  v.SplitPending = false;
  const auto& frame = v.SplitFrames[1 - v.SplitTurn];
  FrameBackup(frame.ID, frame.Bytes, frame.Unit);
}

void TBackupRun::FrameBackup(int64_t ID, const std::vector<uint8_t>& BufferRAW, const TAtomicUnit& Unit) {
  TLocalVariables& v = LocalVariables;
  try {
    StopCheck();
  } catch (...) {
    v.FrameFailure = std::current_exception();
    throw;
  }
  const std::string& folder = v.FileFolderProcessingNow;
  const std::string& name = v.FileNameProcessingNow;
  const auto frameID = static_cast<uint32_t>(ID);
  Fire(LocalOptions.OnAddingFileFrameIntoCollection, folder, name);
  FileSizeDone += static_cast<int64_t>(BufferRAW.size());
  Fire(LocalOptions.OnBackupPerfom, FileSizeTotoal, FileSizeDone);
  TFramesCollection::TFrameMetaInfo frame;
  uint32_t code = 0;
  const bool stored = Image.Frames().FrameAdd(BufferRAW, Unit, frame, code);
  if (!stored) v.BackupIncomplete = true;
  const bool next = FireContinue(LocalOptions.OnFrameAddedToTheCollection, folder, name, frameID, code,
                                 stored, frame.AtomicUnit);
  // Every later frame would fail the same way, and the catalogues could not be written either.
  if (!stored) {
    v.FrameFailure =
        std::make_exception_ptr(TImageWriteException(ImageWriteFailureReason(code, BufferRAW.size())));
    std::rethrow_exception(v.FrameFailure);
  }
  if (!next) return;
  const bool linked =
      Image.Files().FileFrameAdd(v.FileMetaInfoProcessingNow, ID, frame.AtomicUnit, code);
  if (!linked) v.BackupIncomplete = true;
  FireContinue(LocalOptions.OnFrameAddedToTheFilesCollection, folder, name, frameID, code, linked,
               frame.AtomicUnit);
}

std::string TBackupRun::ImageWriteFailureReason(uint32_t Code, size_t FrameBytes) const {
  constexpr uint64_t kFrameHeaderRoom = 65536;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  if (platform::GetDiskFreeSpace(ImagePath(), freeBytes, totalBytes) &&
      freeBytes < FrameBytes + kFrameHeaderRoom) {
    return "no space left on the disk of the image";
  }
  return MessageWithReason("the image file cannot be written, code 0x" + platform::Hex8(Code),
                           Image.Frames().LastErrorText());
}

void TBackupRun::Finish() {
  LocalVariables.FileReader.reset();
  Fire(LocalOptions.OnBackupFinishing);
  LocalVariables.FilesListArray.clear();
  LocalVariables.FoldersArray.clear();
  LocalVariables.SourceReservation.reset();
  Image.Close();
  if (LocalVariables.Replacement) ImageSync();
}

// A stick the desktop has mounted is read as its file system has it now: what the kernel holds back is
// written to the stick first. Each mounted file system is named once, bind mounts of it aside.
void TBackupRun::SourceMountsFlush() {
  std::set<dev_t> flushed;
  for (const platform::MountEntry& mount : platform::RawDiskMounts(Profile().PhysicalDrivePath())) {
    if (!flushed.insert(mount.Device).second) continue;
    if (const int error = platform::MountSync(mount); error != 0) {
      throw TSourceReadException("the file system of " + mount.Source + " mounted at " + mount.MountPoint +
                                 " could not be written out before the backup: " + std::strerror(error));
    }
    Fire(LocalOptions.OnSourceMounted, mount.Source, mount.MountPoint);
  }
}

// Other backups may read the source meanwhile; a restore onto it is refused, and a source being restored
// refuses this backup, which would otherwise store a half-written drive.
void TBackupRun::SourceReserve() {
  const std::string& disk = Profile().PhysicalDrivePath();
  try {
    LocalVariables.SourceReservation =
        std::make_unique<platform::DiskReservation>(disk, platform::DiskReservation::Kind::Shared);
  } catch (const platform::EDiskInUse& e) {
    throw TDiskFormatBusyException(e.Message());
  } catch (const platform::EDiskAccessDenied& e) {
    throw TDiskFormatPermissionException(e.Message());
  } catch (const platform::EOSError& e) {
    throw TSourceReadException(e.Message());
  }
}

// Only a complete image is sealed, once its collections have written their streams: the seal holds what a
// restore will read.
void TBackupRun::ImageSeal() {
  Image.CollectionsClose();
  try {
    TImageSealWorks::Write(Image.Container(), LocalOptions.ProgramInfo);
  } catch (const std::exception& e) {
    throw TImageWriteException("the image could not be sealed: " + std::string(e.what()));
  }
}

// The image is complete only once it is on its disk; a disk that fails to take it fails the backup.
void TBackupRun::ImageSync() const {
  try {
    platform::FileStream(ImagePath(), platform::fmOpenRead | platform::fmShareDenyNone).Flush();
  } catch (const std::exception& e) {
    throw TImageWriteException("the image could not be written to its disk: " + std::string(e.what()));
  }
}


const std::string& TBackupRun::ImagePath() const { return LocalVariables.Replacement->TemporaryPath(); }

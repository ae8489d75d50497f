#include "transfer/TransferClass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "collections/CollectionRecordBytes.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "common/WorkerThreadClass.h"
#include "container/FileSplitterClass.h"
#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/BootDataWorks.h"
#include "drive/DiskFormatClass.h"
#include "drive/MBRCollection.h"
#include "drive/SyslinuxWorks.h"
#include "platform/FileApi.h"
#include "platform/FileSystem.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "platform/fat/FatNames.h"
#include "transfer/FileFramesReaderClass.h"
#include "transfer/FileReadBackClass.h"
#include "transfer/FramesPrefetchClass.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/SharedFramesSourceClass.h"
#include "transfer/TransferProfileClass.h"

namespace {

constexpr uint32_t kOutputToContainer = 2;
// Paths on FAT volumes are at most 260 characters, so no real folder tree is deeper; a deeper one loops.
constexpr int kFolderDepthMax = 130;
// A file on a FAT volume holds at most 4 GiB less one byte.
constexpr int64_t kFatFileSizeMax = 0xFFFFFFFF;
// How far a restore fetches frames ahead of the file it writes.
constexpr int64_t kFramesPrefetchWindow = 4 << 20;
// How much of a file a backup holds in memory after reading it once; the frames behind are read again.
constexpr int64_t kFramesHeldMax = 48 << 20;
// How many small files, and how many of their bytes, a backup reads ahead of the file it stores.
constexpr size_t kReadAheadFilesMax = 16;
constexpr int64_t kReadAheadBytesMax = 1 << 20;

template <typename TEvent, typename... TArgs>
void Fire(const TEvent& Event, const TArgs&... Args) {
  if (Event) Event(Args...);
}

// Fires an event that carries a ContinueFlag, preset to true; returns the flag.
template <typename TEvent, typename... TArgs>
bool FireContinue(const TEvent& Event, const TArgs&... Args) {
  bool next = true;
  if (Event) Event(Args..., next);
  return next;
}

std::string CodeText(uint32_t ErrorCode) { return "0x" + platform::Hex8(ErrorCode); }

// A name of one folder or file as a FAT volume may hold it: no delimiters, no "." or "..".
bool PathPartValid(const std::string& Part) {
  return !Part.empty() && Part != "." && Part != ".." && Part.find_first_of("\\/:") == std::string::npos &&
         Part.find('\0') == std::string::npos;
}

// "dir\sub": parts joined by single backslashes, each valid.
bool RelativePathValid(const std::string& Path) {
  size_t start = 0;
  while (true) {
    const size_t end = Path.find('\\', start);
    if (!PathPartValid(Path.substr(start, end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// "X:\" or "X:\dir\sub\", as every stored file's folder is.
bool StoredFolderValid(const std::string& Folder) {
  if (Folder.size() < 3 || Folder[1] != ':' || Folder[2] != '\\' || Folder.back() != '\\') return false;
  return Folder.size() == 3 || RelativePathValid(Folder.substr(3, Folder.size() - 4));
}

// Gives a restored file or folder its stored times and attributes; raises TTargetMetaDataException when the
// drive does not take them. Stored times that are no valid time (the source had none) are left out.
void FileMetaDataSet(const std::string& Path, const platform::SYSTEMTIME& Creation,
                     const platform::SYSTEMTIME& LastAccess, const platform::SYSTEMTIME& LastWrite,
                     int32_t Attributes) {
  platform::FILETIME times[3];
  const platform::SYSTEMTIME* stored[3] = {&Creation, &LastAccess, &LastWrite};
  bool valid = true;
  for (int i = 0; i < 3; ++i) valid = valid && CollectionTimeToFileTime(*stored[i], times[i]);
  if (valid && !platform::SetFileTimes(Path, &times[0], &times[1], &times[2])) {
    throw TTargetMetaDataException("the times of " + Path + " could not be set");
  }
  if (!platform::SetFileAttributes(Path, static_cast<uint32_t>(Attributes))) {
    throw TTargetMetaDataException("the attributes of " + Path + " could not be set");
  }
}

template <typename TCollection>
void CollectionStreamSet(TCollection& Collection, TStreamIOContainer* Container, const TImageStream& Stream,
                         bool ReadOnly) {
  Collection.SetOutputTo(kOutputToContainer);
  Collection.SetStreamIOIOID(Stream.ID);
  Collection.SetStreamIOIOName(Stream.StreamName);
  Collection.SetStreamIOContainer(Container);
  Collection.SetModeReadOnly(ReadOnly);
}

template <typename TCollection>
void CollectionCloseChecked(TCollection& Collection, const char* Name, std::string& Failure) {
  if (!Collection.CollectionIsOpen()) return;
  uint32_t code = 0;
  if (!Collection.CollectionClose(code) && Failure.empty()) {
    Failure = std::string(Name) + " Collection close error, code " + CodeText(code);
  }
}

// Runs Steps, then Finish in every case; an exception of Steps wins over one of Finish.
template <typename TSteps, typename TFinish>
bool RunThenFinish(TSteps Steps, TFinish Finish) {
  bool result = false;
  try {
    result = Steps();
  } catch (...) {
    try {
      Finish();
    } catch (...) {
      // The step's own failure is the one the user has to hear about.
    }
    throw;
  }
  Finish();
  return result;
}

// The label of a FAT or ext2/3/4 volume from its first sectors; empty for other kinds or none.
std::string VolumeLabelOf(const std::vector<uint8_t>& Start) {
  const auto text = [&](size_t At, size_t Length) {
    std::string label(Start.begin() + static_cast<std::ptrdiff_t>(At),
                      Start.begin() + static_cast<std::ptrdiff_t>(At + Length));
    label.erase(std::find(label.begin(), label.end(), '\0'), label.end());
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label == "NO NAME" ? std::string() : label;
  };
  const auto holds = [&](size_t At, const char* Magic) {
    return std::equal(Magic, Magic + std::strlen(Magic), Start.begin() + static_cast<std::ptrdiff_t>(At));
  };
  if (Start[510] == 0x55 && Start[511] == 0xAA && holds(82, "FAT32")) return text(71, 11);
  if (Start[510] == 0x55 && Start[511] == 0xAA && holds(54, "FAT1")) return text(43, 11);
  if (Start[1024 + 56] == 0x53 && Start[1024 + 57] == 0xEF) return text(1024 + 120, 16);
  return {};
}

// The first 1,536 bytes of a partition, zeros when they cannot be read.
std::vector<uint8_t> PartitionStartRead(const std::string& Disk, uint64_t FirstSector) {
  std::vector<uint8_t> start(1536, 0);
  const platform::RawHandle handle = platform::RawDiskOpen(Disk, platform::RawOpenMode::ReadShared);
  size_t done = 0;
  if (!platform::RawSetPosition(handle, static_cast<int64_t>(FirstSector * 512)) ||
      !platform::RawRead(handle, start.data(), start.size(), done)) {
    start.assign(start.size(), 0);
  }
  platform::RawClose(handle);
  return start;
}

}  // namespace

void CatalogueWalkCheck(bool Walked, uint32_t Code) {
  if (!Walked)
    throw TImageDamagedException("the image's files catalogue cannot be read, code " + CodeText(Code));
}

std::string PartitionTypeText(uint8_t PartitionType) {
  static const std::pair<uint8_t, const char*> kNames[] = {
      {0x01, "FAT12"},         {0x04, "FAT16, under 32 MiB"},
      {0x05, "extended"},      {0x06, "FAT16"},
      {0x07, "NTFS or exFAT"}, {0x0B, "FAT32"},
      {0x0C, "FAT32"},         {0x0E, "FAT16"},
      {0x0F, "extended"},      {0x82, "Linux swap"},
      {0x83, "Linux"},         {0x8E, "Linux LVM"},
      {0xEE, "GPT"},           {0xEF, "EFI system"}};
  std::string text = "0x" + platform::Hex8(PartitionType).substr(6);
  for (const auto& [type, name] : kNames) {
    if (type == PartitionType) text += std::string(" (") + name + ")";
  }
  return text;
}

TTransferOptions TransferOptionsStandard(const std::string& ApplicationFolder) {
  TTransferOptions o;
  o.FrameSize = 524288;
  o.FramesCacheApplicable = true;
  o.FileSize = std::numeric_limits<int64_t>::max();
  o.WriteBufferEnabled = true;
  o.WriteBufferSize = 4194304;
  o.SFXShift = kSelfExtractingShift;
  o.SFXFilePath = ApplicationFolder + "RedarOvu/Kestrova/SFX/Vidodivi.exe";
  o.Encryption = true;
  o.EncryptionType = 1;
  o.EncryptionCryptArrayDataLengthWhole = StreamEncryptionDataLengthWhole;
  o.EncryptionCryptArrayDataSkipSequenceBytes = StreamEncryptionDataSkipSequenceBytes;
  o.EncryptionCryptArrayMetaDataLengthWhole = StreamEncryptionMetaDataLengthWhole;
  o.EncryptionCryptArrayMetaDataSkipSequenceBytes = StreamEncryptionMetaDataSkipSequenceBytes;
  return o;
}

TTransfer::TTransfer() {
  LocalVariables.FramesCollection = std::make_unique<TFramesCollection>();
  LocalVariables.FileSplitter = std::make_unique<TFileSplitter>();
  LocalVariables.FilesCollection = std::make_unique<TFilesCollection>();
  LocalVariables.MBRCollection = std::make_unique<TMBRCollectionClass>();
  LocalVariables.FoldersCollection = std::make_unique<TFoldersCollection>();
  LocalVariables.StreamIOContainer = std::make_unique<TStreamIOContainer>();
}

TTransfer::~TTransfer() {
  LocalVariables.FramesPrefetch.reset();
  LocalVariables.FoldersCollection.reset();
  LocalVariables.MBRCollection.reset();
  LocalVariables.FramesCollection.reset();
  LocalVariables.FileSplitter.reset();
  LocalVariables.FilesCollection.reset();
  LocalVariables.StreamIOContainer.reset();
}

bool TTransfer::Start() {
  if (LocalOptions.TransferProfile == nullptr) return false;
  switch (LocalOptions.TransferProfile->TransferType()) {
    case kTransferTypeBackup:
      return Backup();
    case kTransferTypeRestore:
      return Restore();
    default:
      return false;
  }
}

// ---- Shared steps ----

void TTransfer::StopCheck() const {
  if (!LocalVariables.StopRequested) return;
  if (Profile().TransferType() == kTransferTypeBackup)
    throw TBackupStoppedException("the backup was stopped");
  throw TRestoreStoppedException("the restore was stopped");
}

std::string TTransfer::DriveRoot() const { return std::string(1, Profile().DriveLetter()) + ":\\"; }

const TTransferProfile& TTransfer::Profile() const { return *LocalOptions.TransferProfile; }

void TTransfer::ContainerShiftSet(bool Shift) {
  TStreamIOContainer& c = *LocalVariables.StreamIOContainer;
  c.SetShiftApplicable(Shift);
  if (!Shift) return;
  c.SetShiftCount(LocalOptions.TransferOptions.SFXShift);
  c.SetShiftPrecopyFrom(LocalOptions.TransferOptions.SFXFilePath);
}

void TTransfer::CollectionsConfigure(bool ReadOnly) {
  TLocalVariables& v = LocalVariables;
  TStreamIOContainer* container = v.StreamIOContainer.get();
  const TProgramInfo* info = LocalOptions.ProgramInfo;
  CollectionStreamSet(*v.FramesCollection, container, kFramesStream, ReadOnly);
  v.FramesCollection->SetFileFolder(kImageCollectionFolder);
  v.FramesCollection->SetFileName(kFramesStream.FileName);
  v.FramesCollection->SetFileSize(LocalOptions.TransferOptions.FileSize);
  v.FramesCollection->SetCacheApplicable(LocalOptions.TransferOptions.FramesCacheApplicable);
  v.FramesCollection->SetProgramInfo(info);
  CollectionStreamSet(*v.FilesCollection, container, kFilesStream, ReadOnly);
  v.FilesCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.FilesCollection->SetCollectionFileName(kFilesStream.FileName);
  v.FilesCollection->SetFileSplitDateIsActive(false);
  v.FilesCollection->SetProgramInfo(info);
  CollectionStreamSet(*v.MBRCollection, container, kPartitioningStream, ReadOnly);
  v.MBRCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.MBRCollection->SetCollectionFileName(kPartitioningStream.FileName);
  v.MBRCollection->SetPhysicalDrivePath(Profile().PhysicalDrivePath());
  v.MBRCollection->SetProgramInfo(info);
  CollectionStreamSet(*v.FoldersCollection, container, kFoldersStream, ReadOnly);
  v.FoldersCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.FoldersCollection->SetCollectionFileName(kFoldersStream.FileName);
  v.FoldersCollection->SetBasePath(DriveRoot());
  v.FoldersCollection->SetProgramInfo(info);
}

void TTransfer::CollectionsOpen() {
  TLocalVariables& v = LocalVariables;
  uint32_t code = 0;
  if (!v.FramesCollection->CollectionOpen(code)) {
    throw TCollectionOpenException("Frames Collection open error, code " + CodeText(code));
  }
  if (!v.FilesCollection->CollectionOpen(code)) {
    throw TCollectionOpenException("Files Collection open error, code " + CodeText(code));
  }
  if (!v.MBRCollection->CollectionOpen(code)) {
    throw TCollectionOpenException("MBR Collection open error, code " + CodeText(code));
  }
  if (!v.FoldersCollection->CollectionOpen(code)) {
    throw TCollectionOpenException("Folders Collection open error, code " + CodeText(code));
  }
}

// Every open collection and the container are closed even when one close fails; the first failure is
// raised afterwards, so the image file is never left open.
void TTransfer::CollectionsAndContainerClose() {
  TLocalVariables& v = LocalVariables;
  std::string failure;
  CollectionCloseChecked(*v.MBRCollection, "MBR", failure);
  CollectionCloseChecked(*v.FilesCollection, "Files", failure);
  CollectionCloseChecked(*v.FramesCollection, "Frames", failure);
  CollectionCloseChecked(*v.FoldersCollection, "Folders", failure);
  if (v.StreamIOContainer->ContainerIsOpen()) v.StreamIOContainer->Close();
  if (!failure.empty()) throw TCollectionCloseException(failure);
}

// ---- Backup ----

bool TTransfer::Backup() {
  LocalVariables.ImageCreated = false;
  LocalVariables.BackupIncomplete = false;
  bool complete = false;
  try {
    complete = RunThenFinish(
        [this] {
          BackupImageCreate();
          // Only FAT volumes can be listed here; a volume of another kind is refused by its partition type,
          // with the reason the user must hear, instead of failing as if it were a damaged FAT volume.
          std::exception_ptr walkFailure;
          try {
            SourceVolumeCheck();
            BackupParametersCollect();
          } catch (const platform::EVolumeDamaged&) {
            walkFailure = std::current_exception();
          } catch (const TFileSystemException&) {
            walkFailure = std::current_exception();
          }
          BootDataBackup();
          if (walkFailure) std::rethrow_exception(walkFailure);
          FoldersAndFilesBackup();
          return !LocalVariables.BackupIncomplete;
        },
        [this] { BackupFinish(); });
  } catch (const platform::EReadError& e) {
    // Only the source drive is read here.
    BackupImageRemove();
    throw TSourceReadException(e.what());
  } catch (...) {
    BackupImageRemove();
    throw;
  }
  if (!complete) BackupImageRemove();
  return complete;
}

// An image that misses folders, files or frames would pass for a complete one, so it is not kept. A file
// the backup did not create yet is the user's and stays.
void TTransfer::BackupImageRemove() {
  if (!LocalVariables.ImageCreated) return;
  LocalVariables.ImageCreated = false;
  const std::string& image = Profile().BackupSaveToFileFullPath();
  Fire(LocalOptions.OnBackupImageRemoved, image, platform::DeleteFile(image));
}

void TTransfer::BackupImageCreate() {
  Fire(LocalOptions.OnBackupInitialize);
  TStreamIOContainer& c = *LocalVariables.StreamIOContainer;
  ContainerShiftSet(Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting);
  if (Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting) SelfExtractingModuleCheck();
  TImageFileWorks::ContainerEncryptionSet(c, LocalOptions.TransferOptions,
                                          LocalOptions.TransferOptions.Encryption);
  c.SetFileName(Profile().BackupSaveToFileFullPath());
  c.SetMoreReadOnly(false);
  c.SetOverrideForce(true);
  c.SetProgramInfo(LocalOptions.ProgramInfo);
  c.Open();
  LocalVariables.ImageCreated = true;
  // A self-extracting image is a program to start. On a file system without permission bits (a stick
  // mounted as vfat) the call fails and the mount's own bits apply; the image is no less complete.
  if (Profile().BackupCreateAs() == kBackupCreateAsSelfExtracting) {
    (void)platform::SetFileExecutable(Profile().BackupSaveToFileFullPath());
  }
  LocalVariables.FileSplitter->SetFrameSize(LocalOptions.TransferOptions.FrameSize);
  CollectionsConfigure(false);
  CollectionsOpen();
}

// The container would cut a longer module and the image would not run, so it is refused before the
// image file is touched.
void TTransfer::SelfExtractingModuleCheck() const {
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
void TTransfer::SourceVolumeCheck() const {
  try {
    platform::FileSystemOf(DriveRoot());
  } catch (const platform::EFOpenError& e) {
    throw TFileSystemException(e.Message());
  }
}

void TTransfer::BackupParametersCollect() {
  Fire(LocalOptions.OnBackupCollectingParameters);
  LocalVariables.FilesListArray.clear();
  LocalVariables.FoldersArray.clear();
  FolderWalk(DriveRoot(), 0);
}

void TTransfer::FolderWalk(const std::string& Folder, int Depth) {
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
    if ((found.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const std::string path = Folder + found.Name;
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

void TTransfer::BootDataBackup() {
  Fire(LocalOptions.OnBootCodeBackup, Profile().PhysicalDrivePath());
  TMBRCollectionClass& mbr = *LocalVariables.MBRCollection;
  uint32_t code = 0;
  try {
    if (!mbr.HandleOpen(code)) throw TPartitioningBackupException("Unable to open hadle to the drive");
    if (!mbr.BackupMBR(code)) throw TPartitioningBackupWrongFormatException("MBR Configuration is damaged");
    TPartitionTable table;
    if (!mbr.PartitionTableRecordGet(table))
      throw TPartitioningBackupWrongFormatException("MBR Configuration is damaged");
    if (!TransferPartitionTypeSupported(table[0].PartitionType)) {
      throw TPartitionTypeException(
          "the first partition is of type " + PartitionTypeText(table[0].PartitionType) +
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
void TTransfer::PartitionsNotKeptReport() {
  TPartitionTable table;
  // The backup has read a whole master boot record already.
  if (!LocalVariables.MBRCollection->PartitionTableRecordGet(table)) return;
  for (uint32_t k = 1; k < table.size(); ++k) {
    const TPrimaryPartitionData& p = table[k];
    if (p.PartitionType == 0 || p.NumberOfBlockesInPartition == 0) continue;
    const std::string label =
        VolumeLabelOf(PartitionStartRead(Profile().PhysicalDrivePath(), p.LBAOfFirstSector));
    Fire(LocalOptions.OnPartitionNotKept, k + 1, p.PartitionType,
         static_cast<int64_t>(p.NumberOfBlockesInPartition) * 512, label);
  }
}

void TTransfer::FoldersAndFilesBackup() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnBackupFiles);
  for (const std::string& folder : v.FoldersArray) {
    StopCheck();
    uint32_t code = 0;
    const bool added = v.FoldersCollection->Add(folder, code);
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
void TTransfer::FilesReadAhead(size_t& Next) {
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

bool TTransfer::FileBackup(const TFilesList& File) {
  TLocalVariables& v = LocalVariables;
  StopCheck();
  Fire(LocalOptions.OnAddingFileIntoCollection, File.Folder, File.Name);
  v.FileFolderProcessingNow = File.Folder;
  v.FileNameProcessingNow = File.Name;
  uint32_t code = 0;
  v.FileMetaInfoProcessingNow = TAtomicUnit();
  v.FileReader->Clear();
  const bool added = v.FilesCollection->FileOverallAdd(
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
  try {
    for (size_t id = 0; id < held.size(); ++id)
      FrameBackup(static_cast<int64_t>(id), held[id].Bytes, held[id].Unit);
  } catch (const std::exception&) {
    stored = false;
    code = TFileSplitterErrorCode::ReadFailed;
  }
  if (stored && !v.FileReader->Whole()) {
    v.FileSplitter->SetFilePath(File.Folder + File.Name);
    v.FileSplitter->SetFrameFirst(static_cast<int64_t>(held.size()));
    v.SplitPending = false;
    stored = v.FileSplitter->Split(code);
    // The last frame read is stored now, also when reading the next one failed, as it would have been
    // before that read.
    try {
      if (!v.FrameFailure) SplitFrameStore();
    } catch (const std::exception&) {
      stored = false;
      code = TFileSplitterErrorCode::ReadFailed;
    }
  }
  if (v.FrameFailure) std::rethrow_exception(std::exchange(v.FrameFailure, nullptr));
  // A file that cannot be read whole leaves frames missing from the image; that must not pass unnoticed.
  if (!stored) {
    v.BackupIncomplete = true;
    Fire(LocalOptions.OnFileSplitFailed, File.Folder, File.Name, code);
  }
  return true;
}

// The frames behind the held ones, as they are read again: the MD5 of each is made on the second thread
// while this thread makes its SHA-1 and stores the frame before it, so that the reading, the two digests and
// the storing overlap. The frames are stored in their order, each once its digests are complete.
void TTransfer::SplitFrameReady(int64_t ID, const std::vector<uint8_t>& BufferRAW) {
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

void TTransfer::SplitFrameStore() {
  TLocalVariables& v = LocalVariables;
  if (!v.SplitPending) return;
  v.SplitPending = false;
  const auto& frame = v.SplitFrames[1 - v.SplitTurn];
  FrameBackup(frame.ID, frame.Bytes, frame.Unit);
}

void TTransfer::FrameBackup(int64_t ID, const std::vector<uint8_t>& BufferRAW, const TAtomicUnit& Unit) {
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
  const bool stored = v.FramesCollection->FrameAdd(BufferRAW, Unit, frame, code);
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
      v.FilesCollection->FileFrameAdd(v.FileMetaInfoProcessingNow, ID, frame.AtomicUnit, code);
  if (!linked) v.BackupIncomplete = true;
  FireContinue(LocalOptions.OnFrameAddedToTheFilesCollection, folder, name, frameID, code, linked,
               frame.AtomicUnit);
}

std::string TTransfer::ImageWriteFailureReason(uint32_t Code, size_t FrameBytes) const {
  constexpr uint64_t kFrameHeaderRoom = 65536;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  if (platform::GetDiskFreeSpace(Profile().BackupSaveToFileFullPath(), freeBytes, totalBytes) &&
      freeBytes < FrameBytes + kFrameHeaderRoom) {
    return "no space left on the disk of the image";
  }
  return "the image file cannot be written, code " + CodeText(Code);
}

void TTransfer::BackupFinish() {
  LocalVariables.FileReader.reset();
  Fire(LocalOptions.OnBackupFinishing);
  LocalVariables.FilesListArray.clear();
  LocalVariables.FoldersArray.clear();
  CollectionsAndContainerClose();
  if (LocalVariables.ImageCreated) ImageSync();
}

// The image is complete only once it is on its disk; a disk that fails to take it fails the backup.
void TTransfer::ImageSync() const {
  const std::string& image = Profile().BackupSaveToFileFullPath();
  try {
    platform::FileStream(image, platform::fmOpenRead | platform::fmShareDenyNone).Flush();
  } catch (const std::exception& e) {
    throw TImageWriteException("the image could not be written to its disk: " + std::string(e.what()));
  }
}

// ---- Restore ----

bool TTransfer::Restore() {
  return RunThenFinish(
      [this] {
        RestoreImageOpen();
        RestoreParametersCollect();
        TargetHold();
        BootDataRestore();
        TargetHold();
        const bool restored = FoldersAndFilesRestore();
        BootLoaderRestore();
        return restored;
      },
      [this] { RestoreFinish(); });
}

void TTransfer::RestoreImageOpen() {
  Fire(LocalOptions.OnRestoreInitialize);
  TImageFileWorks::ContainerOpen(*LocalVariables.StreamIOContainer, Profile().RestoreFileFullPath(),
                                 LocalOptions.TransferOptions, LocalOptions.ProgramInfo);
  CollectionsConfigure(true);
  CollectionsOpen();
}

void TTransfer::RestoreParametersCollect() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnRestoreCollectingParameters);
  FileSizeTotoal = 0;
  FileSizeDone = 0;
  v.Content = TVolumeContent{};
  v.SyslinuxFiles.clear();
  // Entries of each folder, by its path below the root in upper case ("" for the root).
  std::map<std::string, int64_t> folderEntries;
  bool catalogueValid = true;
  v.FilesCollection->SetOnEnumerateAllCallBack([&](const TAtomicUnit& FileMetaInfo,
                                                   const TPreferenceArray& Paths, const TFrameMetaInfoArray&,
                                                   bool& Next) {
    catalogueValid = catalogueValid && FileMetaInfo.Size >= 0 && FileMetaInfo.Size <= kFatFileSizeMax;
    if (!catalogueValid) {
      Next = false;
      return;
    }
    FileSizeTotoal += FileMetaInfo.Size * static_cast<int64_t>(Paths.size());
    for (const TFilePreference& path : Paths) {
      catalogueValid = catalogueValid && StoredFolderValid(path.FileFolder) && PathPartValid(path.FileName);
      if (!catalogueValid) break;
      v.Content.FileSizes.push_back(FileMetaInfo.Size);
      if (platform::SameText(path.FileName, "ldlinux.sys"))
        v.SyslinuxFiles.push_back(path.FileFolder + path.FileName);
      const std::string& folder = path.FileFolder;
      folderEntries[platform::UpperCase(folder.substr(3, folder.size() - 3 - (folder.size() > 3 ? 1 : 0)))] +=
          platform::FatNameEntryCount(path.FileName);
    }
    Next = catalogueValid;
  });
  uint32_t code = 0;
  CatalogueWalkCheck(v.FilesCollection->FileEnumerateAll(code), code);
  v.FoldersCollection->SetOnFolderEnumerate([&](const TFolderRecord& Folder) {
    catalogueValid = catalogueValid && RelativePathValid(Folder.FolderPath);
    if (!catalogueValid) return;
    const size_t slash = Folder.FolderPath.rfind('\\');
    const std::string parent = slash == std::string::npos ? "" : Folder.FolderPath.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? Folder.FolderPath : Folder.FolderPath.substr(slash + 1);
    folderEntries[platform::UpperCase(parent)] += platform::FatNameEntryCount(name);
    // "." and "..".
    folderEntries[platform::UpperCase(Folder.FolderPath)] += 2;
  });
  // False only when the image holds no folder: the collection is open and the callback set.
  (void)v.FoldersCollection->EnumerateAll();
  for (const auto& [folder, entries] : folderEntries) {
    if (folder.empty()) {
      v.Content.RootEntries = entries;
    } else {
      v.Content.FolderEntries.push_back(entries);
    }
  }
  // Paths outside the volume's tree and sizes no FAT file has can only come from a forged or damaged image.
  if (!catalogueValid) {
    throw TImageDamagedException("the image holds a folder, file path or file size that is not valid");
  }
}

void TTransfer::BootDataRestore() {
  Fire(LocalOptions.OnBootCodeRestore, Profile().PhysicalDrivePath());
  TPartitionTable table;
  TTargetPreparation target;
  if (!LocalVariables.MBRCollection->PartitionTableRecordGet(table) ||
      !LocalVariables.MBRCollection->BootCodesGet(target.BootCodes)) {
    throw TImageDamagedException("the image's master boot record is incomplete");
  }
  if (!TransferPartitionTypeSupported(table[0].PartitionType)) {
    throw TFileSystemInImageException("File system in the image not compatable");
  }
  const TBootCodesExport& codes = target.BootCodes;
  if (codes.MBRBase.size() < 446)
    throw TImageDamagedException("the image's master boot record is incomplete");
  // The formatter needs the partition's whole boot sector and whole reserved sectors; known now, before the
  // drive is repartitioned, instead of after.
  if (codes.PartitionBootCodeFirst.size() < 510 || codes.PartitionBootCodeExtended.size() % 512 != 0) {
    throw TImageDamagedException("the image's partition boot sectors are incomplete");
  }
  if (codes.MBRExtended.size() % 512 != 0) {
    throw TPartitioningRestoreWringMBRExtendedlength("MBR extended mod 512 is not 0");
  }
  target.PhysicalDrivePath = Profile().PhysicalDrivePath();
  target.DriveLetter = Profile().DriveLetter();
  target.PartitionType = table[0].PartitionType;
  target.Content = LocalVariables.Content;
  LocalVariables.SyslinuxBootSector = TBootDataWorks::LoaderRecognise(codes) == TBootLoaderKind::Syslinux;
  if (LocalOptions.SharedFrames != nullptr) {
    target.OneOfSeveral = LocalOptions.SharedFrames->TargetCount() > 1;
    target.BeforeWrite = [this] {
      LocalOptions.SharedFrames->TargetReadyWait(LocalOptions.SharedFramesMember, [this] { StopCheck(); });
    };
  }
  TDiskFormatWorks format;
  format.TargetPrepare(target, [this] { Fire(LocalOptions.OnDriveFormat, Profile().PhysicalDrivePath()); });
}

// The first ldlinux.sys that carries a patch area gets its pointers; the files are right whatever happens
// here, so a failure is reported and the restore goes on to its end.
void TTransfer::BootLoaderRestore() {
  if (!LocalVariables.SyslinuxBootSector) return;
  for (std::string file : LocalVariables.SyslinuxFiles) {
    file[0] = Profile().DriveLetter();
    TSyslinuxOutcome outcome;
    try {
      outcome = TSyslinuxWorks::Reinstall(Profile().PhysicalDrivePath(), file);
    } catch (const std::exception& e) {
      outcome = {TSyslinuxResult::Damaged, e.what()};
    }
    if (outcome.Result == TSyslinuxResult::NotSyslinux) continue;
    Fire(LocalOptions.OnBootLoaderRestore, file, outcome.Result == TSyslinuxResult::Reinstalled,
         outcome.Text);
    return;
  }
}

bool TTransfer::FoldersAndFilesRestore() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnRestoreFiles);
  FileSizeDone = 0;
  v.FoldersCollection->SetOnFolderEnumerate([this](const TFolderRecord& Folder) { FolderRestore(Folder); });
  // False only when the image holds no folder: the collection is open and the callback set.
  (void)v.FoldersCollection->EnumerateAll();
  v.FileRestoreFailed = false;
  FramesPrefetchStart();
  v.Digester = std::make_unique<TWorkerThread>();
  v.ReadBack = std::make_unique<TFileReadBack>(*v.Digester);
  // A group holds no more bytes than one write gathers: with several targets at once, each holds less.
  const TTransferOptions& o = LocalOptions.TransferOptions;
  if (o.WriteBufferEnabled) v.WrittenFiles.SetBytesMax(std::max<int64_t>(o.WriteBufferSize, 1 << 20));
  v.ContentNumber = 0;
  // The catalogue's walk swallows exceptions, so what ends the restore inside it waits here.
  std::exception_ptr failure;
  v.FilesCollection->SetOnEnumerateAllCallBack([&](const TAtomicUnit& FileMetaInfo,
                                                   const TPreferenceArray& Paths,
                                                   const TFrameMetaInfoArray& Frames, bool& Next) {
    try {
      Next = ContentRestore(FileMetaInfo, Paths, Frames);
    } catch (...) {
      failure = std::current_exception();
      Next = false;
    }
    ++v.ContentNumber;
  });
  uint32_t code = 0;
  const bool walked = v.FilesCollection->FileEnumerateAll(code);
  if (!failure) WrittenFilesCheck();
  v.FramesPrefetch.reset();
  v.ReadBack.reset();
  v.Digester.reset();
  if (failure) std::rethrow_exception(failure);
  CatalogueWalkCheck(walked, code);
  return !v.FileRestoreFailed;
}

// Every frame of every path, in the order the restore will write them.
void TTransfer::FramesPrefetchStart() {
  TLocalVariables& v = LocalVariables;
  if (LocalOptions.SharedFrames != nullptr) {
    LocalOptions.SharedFrames->Join(LocalOptions.SharedFramesMember, *v.FramesCollection);
    return;
  }
  v.FramesPrefetch = std::make_unique<TFramesPrefetch>(*v.FramesCollection, kFramesPrefetchWindow);
  for (const TPlannedFrame& planned : TSharedFramesSource::PlanOf(*v.FilesCollection)) {
    v.FramesPrefetch->PlanAdd(planned);
  }
  v.FramesPrefetch->Start();
}

TFetchedFrame TTransfer::FrameTake() {
  const size_t content = LocalVariables.ContentNumber;
  if (LocalOptions.SharedFrames != nullptr) {
    return {LocalOptions.SharedFrames->Take(LocalOptions.SharedFramesMember, content), false, {}};
  }
  return LocalVariables.FramesPrefetch->Take(content);
}

void TTransfer::FolderRestore(const TFolderRecord& Folder) {
  StopCheck();
  const std::string path = DriveRoot() + Folder.FolderPath;
  const bool created = platform::ForceDirectories(path);
  if (!FireContinue(LocalOptions.OnFolderRestore, path, created)) return;
  FileMetaDataSet(path, Folder.FileCreationTime, Folder.FileLastAccesTime, Folder.FileLastWriteTime,
                  Folder.FileAttr);
}

// False when the files' restore must end: a file could not be created, written or checked.
bool TTransfer::ContentRestore(const TAtomicUnit& FileMetaInfo, const TPreferenceArray& Paths,
                               const TStoredFrames& Frames) {
  TLocalVariables& v = LocalVariables;
  v.ContentGoesOn = true;
  for (const TFilePreference& path : Paths) {
    // The check of a content's file decides whether its next path is written.
    if (&path != &Paths.front() && !WrittenFilesCheck()) return false;
    if (!v.ContentGoesOn) return true;
    // Stored paths carry the source's drive letter.
    std::string folder = path.FileFolder;
    folder[0] = Profile().DriveLetter();
    v.WrittenFiles.Add(FileWrite(FileMetaInfo, path, folder, Frames));
    if (v.WrittenFiles.Full() && !WrittenFilesCheck()) return false;
  }
  return true;
}

// Writes one path's file without announcing it; a failure is kept with the file, to be reported when its
// turn comes.
TWrittenFile TTransfer::FileWrite(const TAtomicUnit& FileMetaInfo, const TFilePreference& Path,
                                  const std::string& Folder, const TStoredFrames& Frames) {
  TWrittenFile file{Folder, Path, FileMetaInfo, Frames, 0, {}, {}, false, {}, {}};
  StopCheck();
  try {
    platform::FileStream stream(Folder + Path.FileName, platform::fmCreate);
    FramesWrite(stream, file);
    stream.Close();
  } catch (const TTransferStoppedException&) {
    throw;
  } catch (const std::exception&) {
    file.Failure = std::current_exception();
  }
  return file;
}

void TTransfer::FramesWrite(platform::FileStream& Stream, TWrittenFile& File) {
  const TTransferOptions& o = LocalOptions.TransferOptions;
  TFileReadBack* readBack = File.Frames.size() > 1 ? LocalVariables.ReadBack.get() : nullptr;
  // Frames fetched for this target alone bring the unit of their file, so what the drive gives back is
  // compared with them; frames shared with other targets are digested as they are read back.
  const bool compare = LocalOptions.SharedFrames == nullptr;
  if (readBack != nullptr) readBack->Begin(compare);
  const auto write = [&](const std::vector<uint8_t>& Bytes) {
    Stream.Write(Bytes.data(), Bytes.size());
    if (readBack != nullptr) readBack->Piece(Stream, Bytes.data(), Bytes.size());
  };
  TFetchedFrame last;
  std::vector<uint8_t> gathered;
  for (size_t i = 0; i < File.Frames.size(); ++i) {
    StopCheck();
    File.FramesBegun = i + 1;
    // A frame that cannot be read leaves its bytes out; the check of the whole file then reports it.
    last = FrameTake();
    std::vector<uint8_t> bytes = std::move(last.Bytes);
    if (!o.WriteBufferEnabled) {
      write(bytes);
    } else if (static_cast<int64_t>(gathered.size() + bytes.size()) > o.WriteBufferSize) {
      write(gathered);
      gathered = std::move(bytes);
    } else if (gathered.empty()) {
      gathered = std::move(bytes);
    } else {
      gathered.insert(gathered.end(), bytes.begin(), bytes.end());
    }
  }
  if (!gathered.empty()) write(gathered);
  if (File.Frames.size() == 1) File.SoleFrameBytes = std::move(gathered);
  if (readBack == nullptr) return;
  File.ReadBackUnit = readBack->Finish();
  File.ReadBackFailure = readBack->Failure();
  if (!compare) {
    File.ReadBack = true;
  } else if (last.FileUnitKnown && readBack->Same() && last.FileUnit.Size == File.ReadBackUnit.Size) {
    // The drive gave back the very bytes whose frames were checked and from which the file's unit was made.
    File.ReadBack = true;
    File.ReadBackUnit = last.FileUnit;
  }
}

// Announces and checks the written files in order, each with the events its writing and its check have;
// false when the files' restore must end.
bool TTransfer::WrittenFilesCheck() {
  for (const TWrittenFile& file : LocalVariables.WrittenFiles.Take()) {
    if (!WrittenFileCheck(file)) return false;
  }
  return true;
}

bool TTransfer::WrittenFileCheck(const TWrittenFile& File) {
  TLocalVariables& v = LocalVariables;
  const std::string& name = File.Path.FileName;
  const std::string path = File.Folder + name;
  v.ContentGoesOn = true;
  StopCheck();
  try {
    FireContinue(LocalOptions.OnFileRestore, File.Folder, name, File.FileMetaInfo, 0u, true);
    for (size_t i = 0; i < File.FramesBegun; ++i) {
      const auto& frame = File.Frames[i];
      if (i > 0) StopCheck();
      FireContinue(LocalOptions.OnFileFrameRestore, File.Folder, name, frame.FrameID, frame.AtomicUnit, 0u,
                   true);
      FileSizeDone += frame.AtomicUnit.Size;
      Fire(LocalOptions.OnRestorePerfom, FileSizeTotoal, FileSizeDone);
    }
    if (File.Failure) std::rethrow_exception(File.Failure);
    // An empty file has nothing to check, but its times and attributes are as much its own as any file's.
    // A file of some size whose frames are all missing is checked like any other, so that its loss shows.
    if (!File.Frames.empty() || File.FileMetaInfo.Size != 0) {
      TAtomicUnit checked = CheckedUnit(File, path);
      checked.Reserved = 0;
      const bool equal = AtomicUnitCompare(checked, File.FileMetaInfo) == 0;
      v.ContentGoesOn =
          FireContinue(LocalOptions.OnFileCRCCheck, File.Folder, name, File.FileMetaInfo, checked, 0u, equal);
      if (!v.ContentGoesOn) return true;
    }
    FileMetaSet(path, File.Path);
  } catch (const TTransferStoppedException&) {
    throw;
  } catch (const std::exception& e) {
    v.FileRestoreFailed = true;
    Fire(LocalOptions.OnFileRestoreFailed, File.Folder, name, std::string(e.what()));
    return false;
  }
  return true;
}

// The unit of the file as the drive gives it back. A file of one frame that the drive gives back byte for
// byte as that frame was fetched and checked has the frame's unit; a file of several frames was read back
// while it was written, and its size is the one its folder lists, as for any file.
TAtomicUnit TTransfer::CheckedUnit(const TWrittenFile& File, const std::string& Path) {
  if (!File.SoleFrameBytes.empty() && FileHoldsBytes(Path, File.SoleFrameBytes)) {
    return File.Frames.front().AtomicUnit;
  }
  if (File.ReadBackFailure) std::rethrow_exception(File.ReadBackFailure);
  platform::FindData found;
  if (File.ReadBack && platform::FindEntry(Path, platform::kSearchAnyFile, found) &&
      static_cast<int64_t>(found.Size) == File.ReadBackUnit.Size) {
    return File.ReadBackUnit;
  }
  return AtomicUnitOfFile(Path, LocalVariables.Digester.get());
}

void TTransfer::FileMetaSet(const std::string& File, const TFilePreference& Path) {
  FileMetaDataSet(File, Path.FileCreationTime, Path.FileLastAccesTime, Path.FileLastWriteTime, Path.FileAttr);
}

void TTransfer::RestoreFinish() {
  // The fetching thread reads the frames collection: it ends before the collections close.
  LocalVariables.FramesPrefetch.reset();
  if (LocalOptions.SharedFrames != nullptr) LocalOptions.SharedFrames->Leave(LocalOptions.SharedFramesMember);
  LocalVariables.ReadBack.reset();
  LocalVariables.Digester.reset();
  Fire(LocalOptions.OnRestoreFinishing);
  RunThenFinish(
      [this] {
        CollectionsAndContainerClose();
        TargetFlush();
        return true;
      },
      [this] {
        platform::RawClose(LocalVariables.TargetHold);
        LocalVariables.TargetHold = platform::RawHandleInvalid;
      });
}

// The target is this process's from before it is partitioned until the last flush, so that another
// transfer cannot write it between the steps' own opens of it: another transfer's hold of an image file
// refuses the restore at once. A block device cannot be held while its partitions are mounted; the drive
// layer unmounts them (asking the user while that fails) as it prepares the drive, and the hold is taken
// again once that is done.
void TTransfer::TargetHold() {
  if (LocalVariables.TargetHold != platform::RawHandleInvalid) return;
  const std::string& disk = Profile().PhysicalDrivePath();
  LocalVariables.TargetHold = platform::RawDiskHold(disk);
  if (LocalVariables.TargetHold != platform::RawHandleInvalid) return;
  std::error_code ignored;
  if (platform::RawLastError() == EBUSY && !std::filesystem::is_block_file(disk, ignored)) {
    throw TDiskFormatBusyException("The drive " + disk +
                                   " is in use by another program, such as another restore (" +
                                   platform::RawLastErrorMessage() + ")");
  }
}

// What was written reaches the drive before the restore reports, also when it ends early.
void TTransfer::TargetFlush() {
  if (!platform::RawVolumeDismount(std::string("\\??\\") + Profile().DriveLetter() + ":")) {
    throw TTargetFlushException("the drive " + Profile().PhysicalDrivePath() +
                                " could not be flushed: " + platform::RawLastErrorMessage());
  }
}

#include "transfer/RestoreRunClass.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <utility>

#include "collections/CollectionRecordBytes.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/WorkerThreadClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/BootDataWorks.h"
#include "drive/DiskFormatClass.h"
#include "drive/MBRCollection.h"
#include "drive/SyslinuxWorks.h"
#include "platform/DiskReservation.h"
#include "platform/FileApi.h"
#include "platform/FileSystem.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "platform/SystemDisk.h"
#include "transfer/CatalogueCheckWorks.h"
#include "transfer/FileReadBackClass.h"
#include "transfer/FramesPrefetchClass.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/ImageSealWorks.h"
#include "transfer/SharedFramesSourceClass.h"
#include "transfer/TransferImageClass.h"
#include "transfer/TransferProfileClass.h"

namespace {

// How far a restore fetches frames ahead of the file it writes.
constexpr int64_t kFramesPrefetchWindow = 4 << 20;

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

}  // namespace

TRestoreRun::TRestoreRun(const TTransferLocalOptions& Options, TTransferImage& TransferImage,
                         const std::atomic<bool>& StopFlag)
    : TTransferRun(Options, TransferImage, StopFlag) {}

// The fetching thread reads the frames collection, so it ends before the image does.
TRestoreRun::~TRestoreRun() { LocalVariables.FramesPrefetch.reset(); }


bool TRestoreRun::Run() {
  return RunThenFinish(
      [this] {
        ImageOpen();
        ParametersCollect();
        BootDataCheck();
        TargetImageCheck();
        TargetReserve();
        TargetHold();
        BootDataRestore();
        TargetHold();
        const bool restored = FoldersAndFilesRestore();
        BootLoaderRestore();
        return restored;
      },
      [this] { Finish(); });
}

void TRestoreRun::ImageOpen() {
  Fire(LocalOptions.OnRestoreInitialize);
  TImageFileWorks::ContainerOpen(Image.Container(), Profile().RestoreFileFullPath(),
                                 LocalOptions.TransferOptions, LocalOptions.ProgramInfo);
  if (!LocalOptions.ImageSealChecked) SealCheck();
  Image.CollectionsConfigure(true, LocalOptions.TransferOptions, LocalOptions.ProgramInfo,
                             Profile().PhysicalDrivePath(), DriveRoot());
  Image.CollectionsOpen();
}

// Every byte of the image is checked against its seal before even its catalogues are read, so that a
// damaged image is refused naming what is damaged, with the drive as it was.
void TRestoreRun::SealCheck() {
  const TImageSealVerdict seal = TImageSealWorks::Check(Image.Container());
  if (seal.State == TImageSealState::Broken) throw TImageDamagedException(seal.Refusal);
  if (seal.State == TImageSealState::Absent) Fire(LocalOptions.OnImageNotSealed);
}

// The whole catalogue is checked before the target is touched: a forged or damaged image is refused with
// the drive as it was.
void TRestoreRun::ParametersCollect() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnRestoreCollectingParameters);
  TImageCatalogue catalogue;
  catalogue.ShortNames = &Image.ShortNames();
  Image.Files().SetOnEnumerateAllCallBack([&](const TAtomicUnit& FileMetaInfo, const TPreferenceArray& Paths,
                                              const TFrameMetaInfoArray&, bool&) {
    TCatalogueFile& file = catalogue.Files.emplace_back();
    file.Size = FileMetaInfo.Size;
    for (const TFilePreference& path : Paths) file.Paths.push_back({path.FileFolder, path.FileName});
  });
  uint32_t code = 0;
  const bool walked = Image.Files().FileEnumerateAll(code);
  TCatalogueCheckWorks::WalkCheck(walked, code, Image.Files().LastErrorText());
  Image.Folders().SetOnFolderEnumerate(
      [&](const TFolderRecord& Folder) { catalogue.Folders.push_back(Folder.FolderPath); });
  // False only when the image holds no folder: the collection is open and the callback set.
  (void)Image.Folders().EnumerateAll();
  TCatalogueVerdict verdict = TCatalogueCheckWorks::Check(catalogue);
  if (!verdict.Valid) throw TImageDamagedException(verdict.Refusal);
  v.Target.Content = std::move(verdict.Content);
  FileSizeTotoal = verdict.BytesTotal;
  FileSizeDone = 0;
  v.SyslinuxFiles.clear();
  for (const TCatalogueFile& file : catalogue.Files) {
    for (const TCataloguePath& path : file.Paths) {
      if (platform::SameText(path.Name, "ldlinux.sys")) v.SyslinuxFiles.push_back(path.Folder + path.Name);
    }
  }
}

// The boot data is checked whole with the catalogues, before the target is reserved: boot data that no
// drive can be prepared from is refused with the drive as it was.
void TRestoreRun::BootDataCheck() {
  TTargetPreparation& target = LocalVariables.Target;
  TPartitionTable table;
  if (!Image.Partitioning().PartitionTableRecordGet(table) ||
      !Image.Partitioning().BootCodesGet(target.BootCodes)) {
    throw TImageDamagedException("the image's master boot record is incomplete");
  }
  if (!TransferPartitionTypeSupported(table[0].PartitionType)) {
    throw TFileSystemInImageException("File system in the image not compatable");
  }
  const TBootCodesExport& codes = target.BootCodes;
  if (codes.MBRBase.size() < 446)
    throw TImageDamagedException("the image's master boot record is incomplete");
  // The formatter needs the partition's whole boot sector and whole reserved sectors.
  if (codes.PartitionBootCodeFirst.size() < 510 || codes.PartitionBootCodeExtended.size() % 512 != 0) {
    throw TImageDamagedException("the image's partition boot sectors are incomplete");
  }
  if (codes.MBRExtended.size() % 512 != 0) {
    throw TPartitioningRestoreWringMBRExtendedlength("MBR extended mod 512 is not 0");
  }
  target.PartitionType = table[0].PartitionType;
  LocalVariables.SyslinuxBootSector = TBootDataWorks::LoaderRecognise(codes) == TBootLoaderKind::Syslinux;
}

void TRestoreRun::BootDataRestore() {
  Fire(LocalOptions.OnBootCodeRestore, Profile().PhysicalDrivePath());
  TTargetPreparation& target = LocalVariables.Target;
  target.PhysicalDrivePath = Profile().PhysicalDrivePath();
  target.DriveLetter = Profile().DriveLetter();
  if (LocalOptions.SharedFrames != nullptr) {
    target.OneOfSeveral = LocalOptions.SharedFrames->TargetCount() > 1;
    target.BeforeUnmount = [this] {
      LocalOptions.SharedFrames->TargetFitWait(LocalOptions.SharedFramesMember, [this] { StopCheck(); });
    };
  }
  target.BeforeWrite = [this] {
    if (LocalOptions.SharedFrames != nullptr)
      LocalOptions.SharedFrames->TargetReadyWait(LocalOptions.SharedFramesMember, [this] { StopCheck(); });
    LocalVariables.TargetWritten = true;
  };
  TDiskFormatWorks format;
  format.TargetPrepare(target, [this] { Fire(LocalOptions.OnDriveFormat, Profile().PhysicalDrivePath()); });
}

// The first ldlinux.sys that carries a patch area gets its pointers; the files are right whatever happens
// here, so a failure is reported and the restore goes on to its end.
void TRestoreRun::BootLoaderRestore() {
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

bool TRestoreRun::FoldersAndFilesRestore() {
  TLocalVariables& v = LocalVariables;
  Fire(LocalOptions.OnRestoreFiles);
  FileSizeDone = 0;
  Image.Folders().SetOnFolderEnumerate([this](const TFolderRecord& Folder) { FolderRestore(Folder); });
  // False only when the image holds no folder: the collection is open and the callback set.
  (void)Image.Folders().EnumerateAll();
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
  Image.Files().SetOnEnumerateAllCallBack([&](const TAtomicUnit& FileMetaInfo,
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
  const bool walked = Image.Files().FileEnumerateAll(code);
  const std::string walkFailure = Image.Files().LastErrorText();
  if (!failure) WrittenFilesCheck();
  v.FramesPrefetch.reset();
  v.ReadBack.reset();
  v.Digester.reset();
  if (failure) std::rethrow_exception(failure);
  TCatalogueCheckWorks::WalkCheck(walked, code, walkFailure);
  return !v.FileRestoreFailed;
}

// Every frame of every path, in the order the restore will write them.
void TRestoreRun::FramesPrefetchStart() {
  TLocalVariables& v = LocalVariables;
  if (LocalOptions.SharedFrames != nullptr) {
    LocalOptions.SharedFrames->Join(LocalOptions.SharedFramesMember, Image.Frames());
    return;
  }
  v.FramesPrefetch = std::make_unique<TFramesPrefetch>(Image.Frames(), kFramesPrefetchWindow);
  for (const TPlannedFrame& planned : TSharedFramesSource::PlanOf(Image.Files())) {
    v.FramesPrefetch->PlanAdd(planned);
  }
  v.FramesPrefetch->Start();
}

TFetchedFrame TRestoreRun::FrameTake() {
  const size_t content = LocalVariables.ContentNumber;
  if (LocalOptions.SharedFrames != nullptr) {
    return {LocalOptions.SharedFrames->Take(LocalOptions.SharedFramesMember, content), false, {}};
  }
  return LocalVariables.FramesPrefetch->Take(content);
}

void TRestoreRun::FolderRestore(const TFolderRecord& Folder) {
  StopCheck();
  const std::string path = DriveRoot() + Folder.FolderPath;
  // A folder gets the short name it had on the source where the image keeps it, else one made from its name.
  const platform::ExactShortName* shortName = Image.ShortNames().Find(Folder.FolderPath);
  const bool created = shortName != nullptr ? platform::CreateDirectoryWithShortName(path, *shortName)
                                            : platform::ForceDirectories(path);
  if (!FireContinue(LocalOptions.OnFolderRestore, path, created)) return;
  FileMetaDataSet(path, Folder.FileCreationTime, Folder.FileLastAccesTime, Folder.FileLastWriteTime,
                  Folder.FileAttr);
}

// False when the files' restore must end: a file could not be created, written or checked.
bool TRestoreRun::ContentRestore(const TAtomicUnit& FileMetaInfo, const TPreferenceArray& Paths,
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
TWrittenFile TRestoreRun::FileWrite(const TAtomicUnit& FileMetaInfo, const TFilePreference& Path,
                                  const std::string& Folder, const TStoredFrames& Frames) {
  TWrittenFile file{Folder, Path, FileMetaInfo, Frames, 0, {}, {}, false, {}, {}};
  StopCheck();
  try {
    const std::string path = Folder + Path.FileName;
    // A file gets the short name it had on the source where the image keeps it, else one made from its name.
    const platform::ExactShortName* shortName =
        Image.ShortNames().Find(Path.FileFolder.substr(3) + Path.FileName);
    if (shortName != nullptr && !platform::CreateFileWithShortName(path, *shortName)) {
      throw platform::EFCreateError(platform::FileApiLastError());
    }
    platform::FileStream stream(path, platform::fmCreate);
    FramesWrite(stream, file);
    stream.Close();
  } catch (const TTransferStoppedException&) {
    throw;
  } catch (const std::exception&) {
    file.Failure = std::current_exception();
  }
  return file;
}

void TRestoreRun::FramesWrite(platform::FileStream& Stream, TWrittenFile& File) {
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
bool TRestoreRun::WrittenFilesCheck() {
  for (const TWrittenFile& file : LocalVariables.WrittenFiles.Take()) {
    if (!WrittenFileCheck(file)) return false;
  }
  return true;
}

bool TRestoreRun::WrittenFileCheck(const TWrittenFile& File) {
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
TAtomicUnit TRestoreRun::CheckedUnit(const TWrittenFile& File, const std::string& Path) {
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

void TRestoreRun::FileMetaSet(const std::string& File, const TFilePreference& Path) {
  FileMetaDataSet(File, Path.FileCreationTime, Path.FileLastAccesTime, Path.FileLastWriteTime, Path.FileAttr);
}

void TRestoreRun::Finish() {
  // The fetching thread reads the frames collection: it ends before the collections close.
  LocalVariables.FramesPrefetch.reset();
  if (LocalOptions.SharedFrames != nullptr) LocalOptions.SharedFrames->Leave(LocalOptions.SharedFramesMember);
  LocalVariables.ReadBack.reset();
  LocalVariables.Digester.reset();
  Fire(LocalOptions.OnRestoreFinishing);
  RunThenFinish(
      [this] {
        Image.Close();
        // A run refused before the target was written leaves it as it is, its mounts too.
        if (LocalVariables.TargetWritten) TargetFlush();
        return true;
      },
      [this] {
        platform::RawClose(LocalVariables.TargetHold);
        LocalVariables.TargetHold = platform::RawHandleInvalid;
        LocalVariables.TargetReservation.reset();
      });
}

// An image in a file system of its own target would be overwritten while it is read; the drive is refused
// before any of its mounts is let go.
void TRestoreRun::TargetImageCheck() {
  const std::string& disk = Profile().PhysicalDrivePath();
  if (platform::FileLiesOnDisk(Profile().RestoreFileFullPath(), disk)) {
    throw TDiskFormatRefusedException("The drive " + disk + " holds the image " +
                                      Profile().RestoreFileFullPath() + "; it cannot be restored over it");
  }
}

// Before anything on the target is unmounted or written: another transfer of the drive refuses this one at
// once, and so does a write-protected drive, instead of failing at its first write.
void TRestoreRun::TargetReserve() {
  const std::string& disk = Profile().PhysicalDrivePath();
  try {
    LocalVariables.TargetReservation =
        std::make_unique<platform::DiskReservation>(disk, platform::DiskReservation::Kind::Exclusive);
  } catch (const platform::EDiskInUse& e) {
    throw TDiskFormatBusyException(e.Message());
  } catch (const platform::EDiskWriteProtected& e) {
    throw TDiskFormatRefusedException(e.Message());
  } catch (const platform::EDiskAccessDenied& e) {
    throw TDiskFormatPermissionException(e.Message());
  } catch (const platform::EOSError& e) {
    throw TDiskFormatRefusedException(e.Message());
  }
}

// The target is this process's from before it is partitioned until the last flush, so that another
// transfer cannot write it between the steps' own opens of it: another transfer's hold of an image file
// refuses the restore at once. A block device cannot be held while its partitions are mounted; the drive
// layer unmounts them (asking the user while that fails) as it prepares the drive, and the hold is taken
// again once that is done.
void TRestoreRun::TargetHold() {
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
void TRestoreRun::TargetFlush() {
  if (!platform::RawVolumeDismount(std::string("\\??\\") + Profile().DriveLetter() + ":")) {
    throw TTargetFlushException("the drive " + Profile().PhysicalDrivePath() +
                                " could not be flushed: " + platform::RawLastErrorMessage());
  }
}

/*
 * Carries out the backup, restore, info and verify commands of the command line. Backup and a
 * single-target restore check the source or target disk and the image, get a drive letter from the
 * volume table, fill a transfer profile and run it on a transfer thread through TransferRun, which
 * sends progress, notices and errors to stderr. A restore onto several targets refuses or accepts
 * every target, and asks every confirmation, before CliTargetsRestore writes any of them. Info and
 * verify open the image as a TCliImage and walk its folders, files and frames. Verify reads each
 * listed frame back through TFrameChecker and collects every problem before printing the list.
 */
#include "cli/CliCommandsClass.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/CliDiskClass.h"
#include "cli/CliDrivesClass.h"
#include "cli/CliExceptionRequesterClass.h"
#include "cli/CliImageClass.h"
#include "cli/CliProgressClass.h"
#include "cli/CliStopSignalsClass.h"
#include "cli/CliTargetsRestoreClass.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/FailureReason.h"
#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/BootDataWorks.h"
#include "drive/MBRCollection.h"
#include "drive/PartitionInfoWorks.h"
#include "log/ExceptionActionClass.h"
#include "platform/FileApi.h"
#include "platform/FileStream.h"
#include "platform/MountTable.h"
#include "platform/MountUse.h"
#include "platform/RawDisk.h"
#include "platform/Strings.h"
#include "platform/SystemDisk.h"
#include "platform/SystemInfo.h"
#include "platform/VolumeTable.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace {

// Every message of these commands goes to stderr with the program prefix, so stdout holds only the
// reports that info and verify print.
void Say(const std::string& Text) { std::fprintf(stderr, "velloran-cli: %s\n", Text.c_str()); }

// Said as a warning only: restore onto several targets and verify go on after it, while info shows
// its own shorter text through SealText.
constexpr const char* kNoSeal =
    "the image carries no seal: it was made before images were sealed, so nothing can tell whether its bytes "
    "are intact";

// Two paths name the same file when both can be stat'ed and share device and inode, so a symlink
// or a hard link to the same file matches too. A path that cannot be stat'ed never matches.
bool SameFile(const std::string& First, const std::string& Second) {
  struct stat a {
  }, b{};
  return stat(First.c_str(), &a) == 0 && stat(Second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The file a loop device reads and writes; empty for every other disk.
std::string LoopBackingFile(const TCliDisk& Disk) {
  // An image file has no loop entry to read.
  if (!Disk.BlockDevice) return "";
  // The sysfs node is keyed by major:minor; for a device 7:0 this reads
  // /sys/dev/block/7:0/loop/backing_file. A block device that is not a loop device has no such
  // file, so the read fails and path stays empty.
  std::ifstream backing("/sys/dev/block/" + std::to_string(major(Disk.Device)) + ":" +
                        std::to_string(minor(Disk.Device)) + "/loop/backing_file");
  std::string path;
  // Only the first line is taken, which leaves out the line end.
  std::getline(backing, path);
  return path;
}

// Whether the image path is the disk itself or the file behind it (a loop device's backing file).
bool ImageIsDisk(const std::string& Image, const TCliDisk& Disk) {
  // The disk path is checked first. A loop device then also matches through its backing file, so
  // an image that is the very file behind the loop device is caught as well.
  if (SameFile(Image, Disk.Path)) return true;
  const std::string backing = LoopBackingFile(Disk);
  return !backing.empty() && SameFile(Image, backing);
}

// Runs one backup or restore to its end before returning. The thread gets the profile, options,
// log and progress outputs, and its result becomes kCliExitSuccess or kCliExitErrors.
int TransferRun(TTransferProfile& Profile, const TTransferOptions& Options) {
  TTransferClassThread thread;
  thread.TransferObj().SetTransferProfile(&Profile);
  thread.TransferObj().SetTransferOptions(Options);
  TCliProgress progress(stderr, isatty(fileno(stderr)) != 0);
  thread.SetLog(ProgramLog);
  thread.SetLabelA(&progress.LabelA());
  thread.SetLabelB(&progress.LabelB());
  thread.SetLabelP(&progress.LabelP());
  thread.SetProgressBar(&progress.Bar());
  // An exception raised on the transfer thread is dealt with on that thread, through a requester
  // of the command line.
  thread.SetMainExceptionAction([](TThread*, const std::exception& E) {
    TCliExceptionRequester requester;
    ExceptionActionRun(E, requester);
  });
  {
    const std::vector<TTransferClassThread*> threads = {&thread};
    // The stop-signal handling lives only inside this block, while the thread runs, and is gone
    // before the summary lines are printed.
    TCliStopSignals signals(threads);
    thread.Start();
    thread.WaitFor();
  }
  // The progress output is finished before the notices, errors and warnings are printed below it.
  progress.Finish();
  for (const std::string& line : thread.NoticeLines()) std::fprintf(stderr, "  note: %s\n", line.c_str());
  for (const std::string& line : thread.ErrorMessageLines()) std::fprintf(stderr, "  %s\n", line.c_str());
  for (const std::string& line : thread.WarningMessageLines())
    std::fprintf(stderr, "  warning: %s\n", line.c_str());
  return thread.OperationResult() ? kCliExitSuccess : kCliExitErrors;
}

// The letter of the disk's first partition; a disk without one gets a letter for the partition a
// restore is going to create.
bool DiskLetter(const TCliDisk& Disk, bool ForRestore, char& Letter) {
  // Any failure of the volume table becomes a message and false, so callers only have to check the
  // bool.
  try {
    platform::VolumeTable& table = platform::VolumeTable::Instance();
    const std::vector<char> letters = table.RegisterDisk(Disk.Path);
    if (!letters.empty()) {
      // The first letter that RegisterDisk returns is taken.
      Letter = letters.front();
      return true;
    }
    // A backup needs an existing volume to read, so a disk without one is refused.
    if (!ForRestore) {
      Say(Disk.Path + ": no partition or volume found");
      return false;
    }
    // For a restore onto a disk without a volume, partition 1 is registered ahead of time, so the
    // transfer has a letter for the partition it creates.
    Letter = table.RegisterPartition(Disk.Path, 1);
    return true;
  } catch (const std::exception& e) {
    Say(e.what());
    return false;
  }
}

// A drive letter of the drive list stands for the disk that holds it; Letter keeps it (0 for a path).
bool DriveNameResolve(std::string& Path, char& Letter) {
  // Cleared first, so the caller sees 0 whenever Path is an ordinary path.
  Letter = 0;
  if (!CliDriveLetterParse(Path, Letter)) return true;
  std::string error;
  // Listing the drives can throw. The error is then said like any other refusal, and the caller
  // only sees false.
  try {
    if (CliDriveLetterDisk(Letter, Path, error)) return true;
  } catch (const std::exception& e) {
    error = std::string("the drives cannot be listed: ") + e.what();
  }
  Say(error);
  return false;
}

// What names a disk whichever path reaches it: the whole disks beneath a block device (a partition names its
// disk), the device and inode of an image file, and the file behind a loop device.
std::set<std::string> DiskIdentities(const TCliDisk& Disk) {
  std::set<std::string> identities;
  // Adds the device and inode of a file, e.g. "file 2049:1234". A path that cannot be stat'ed adds
  // nothing.
  const auto file = [&](const std::string& Path) {
    struct stat st {};
    if (stat(Path.c_str(), &st) == 0) {
      identities.insert("file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    }
  };
  // An image file is known only by its own device and inode.
  if (!Disk.BlockDevice) {
    file(Disk.Path);
    return identities;
  }
  // A block device adds every whole disk that DiskUnderlyingDisks reports for it, so a partition
  // and its disk share an identity.
  for (dev_t disk : platform::DiskUnderlyingDisks(Disk.Device))
    identities.insert("disk " + std::to_string(disk));
  // A loop device also matches an image file named by its path, through the file behind the
  // device.
  const std::string backing = LoopBackingFile(Disk);
  if (!backing.empty()) file(backing);
  return identities;
}

// Two disks are the same when they share any identity. A disk with no identity at all matches
// none.
bool SameDisk(const TCliDisk& First, const TCliDisk& Second) {
  const std::set<std::string> first = DiskIdentities(First);
  for (const std::string& identity : DiskIdentities(Second)) {
    if (first.count(identity) != 0) return true;
  }
  return false;
}

// A file system of the disk that a program uses cannot be unmounted from under it; empty when none is used.
std::string MountsRefusal(const std::string& DiskPath) {
  // Only the first mount in use is named in the refusal.
  const std::vector<platform::MountEntry> used = platform::MountsInUse(platform::RawDiskMounts(DiskPath));
  return used.empty() ? "" : platform::MountInUseText(used.front());
}

// Why a restore of Image may not write Disk, whatever the other targets: the image would be overwritten
// while it is read. Empty when it may.
std::string ImageTargetRefusal(const std::string& Image, const TCliDisk& Disk) {
  if (ImageIsDisk(Image, Disk)) return Disk.Path + ": the image cannot be restored over itself";
  // An image stored on a file system of the disk would be overwritten along with the disk.
  if (platform::FileLiesOnDisk(Image, Disk.Path))
    return Disk.Path + " holds the image; it cannot be restored over it";
  return "";
}

// Why a restore onto several targets may not write Disk, the I-th of them; empty when it may.
std::string TargetRefusal(const std::string& Image, const std::vector<TCliDisk>& Disks, size_t I) {
  // The checks run in order: the image, write permission, earlier targets, then mounts. The first
  // refusal found is the one returned.
  const TCliDisk& disk = Disks[I];
  if (const std::string refusal = ImageTargetRefusal(Image, disk); !refusal.empty()) return refusal;
  if (!platform::RawDiskAccessible(disk.Path))
    return disk.Path + ": permission denied, you may not write to it";
  // Only the earlier targets are compared, so each pair is checked once. For targets A, B, A the
  // third entry is refused, naming the first A and then itself.
  for (size_t j = 0; j < I; ++j) {
    if (SameDisk(Disks[j], disk)) return Disks[j].Path + " and " + disk.Path + " are the same disk";
  }
  return MountsRefusal(disk.Path);
}

// "A, B will be unmounted"; empty for no mounts.
std::string UnmountsText(const std::vector<platform::MountEntry>& Mounts) {
  // Two mounts give "X, Y will be unmounted", where X and Y are the texts of MountText.
  std::string text;
  for (const platform::MountEntry& mount : Mounts)
    text += (text.empty() ? "" : ", ") + platform::MountText(mount);
  return text.empty() ? "" : text + " will be unmounted";
}

// A block device is repartitioned only when the user says so, or said so beforehand with --yes; either way
// the file systems mounted from it are named, as the restore unmounts them.
bool RepartitionConfirmed(const TCliDisk& Disk, bool Yes) {
  // An image file is simply rewritten, so no question is asked.
  if (!Disk.BlockDevice) return true;
  const std::string unmounts = UnmountsText(platform::RawDiskMounts(Disk.Path));
  // With --yes the unmounts are still announced, though nothing is asked.
  if (Yes) {
    if (!unmounts.empty()) Say(unmounts);
    return true;
  }
  std::fprintf(stderr,
               "velloran-cli: every partition and file on %s (%lld bytes) will be replaced%s. Go on? [y/N] ",
               Disk.Path.c_str(), static_cast<long long>(Disk.Size),
               unmounts.empty() ? "" : ("; " + unmounts).c_str());
  std::fflush(stderr);
  std::string answer;
  // End of input, e.g. stdin closed or an empty pipe, counts as an empty answer, which refuses.
  if (!std::getline(std::cin, answer)) answer.clear();
  // A terminal echoed the answer and its line end; an answer from a pipe is shown so the next line starts
  // clean.
  if (isatty(STDIN_FILENO) == 0) std::fprintf(stderr, "%s\n", answer.c_str());
  // Only y, Y and yes accept. Anything else, including YES, refuses.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Reads the header at Shift, where the container starts, so a self-extracting image is read past
// the bytes that come before its container.
std::string FileHeaderText(const std::string& Path, int64_t Shift) {
  platform::FileStream stream(Path, platform::fmOpenRead | platform::fmShareDenyWrite);
  std::string bytes(TFileHeaderData::Size, '\0');
  stream.SetPosition(Shift);
  // A short read, e.g. a file shorter than Shift plus the header size, gives "unreadable" instead
  // of a version.
  if (stream.Read(bytes.data(), bytes.size()) != bytes.size()) return "unreadable";
  const TFileHeaderData header = TFileHeaderData::FromBytes(bytes);
  // The program code is taken at its full fixed length, including any zero bytes it holds.
  return std::string(header.KestrovaProgramCode, kFileHeaderCodeLength) + " version " +
         std::to_string(header.ProgramVersionMain) + "." + std::to_string(header.ProgramVersionSecond) + "." +
         std::to_string(header.ProgramVersionThird) + "." + std::to_string(header.ProgramVersionFourth);
}

// Totals for info. FileBytes counts every path of a content, while StoredBytes counts each stored
// frame once.
struct TImageCounts {
  // Whether the files and the frames could be walked to their ends; the counts are partial otherwise.
  bool Whole = true;
  int64_t Folders = 0;
  int64_t Contents = 0;
  int64_t Paths = 0;
  int64_t FileBytes = 0;
  int64_t Frames = 0;
  int64_t StoredBytes = 0;
};

TImageCounts ImageCount(TCliImage& Image) {
  TImageCounts n;
  // Each collection reports through a callback that is set before its walk starts. The lambdas
  // capture n by reference, and the walks run here while n is alive.
  Image.Folders().SetOnFolderEnumerate([&](const TFolderRecord&) { ++n.Folders; });
  // False only when the image holds no folder, which the count shows.
  (void)Image.Folders().EnumerateAll();
  // The failure code is not reported by info; only whether each walk reached its end.
  uint32_t code = 0;
  Image.Files().SetOnEnumerateAllCallBack(
      [&](const TAtomicUnit& Unit, const TPreferenceArray& Paths, const TFrameMetaInfoArray&, bool& Next) {
        ++n.Contents;
        n.Paths += static_cast<int64_t>(Paths.size());
        // A content of 100 bytes at 3 paths adds 300. That is the figure the deduplication saving
        // is measured against.
        n.FileBytes += Unit.Size * static_cast<int64_t>(Paths.size());
        Next = true;
      });
  n.Whole = Image.Files().FileEnumerateAll(code);
  Image.Frames().SetFramesEnumirateCallback(
      [&](const TFramesCollection::TCollectionCacheRecord& Record, bool& Next) {
        // Deleted frames are left out of both the frame count and the stored bytes.
        if (!Record.FileInfo.Deleted()) {
          ++n.Frames;
          n.StoredBytes += Record.FileInfo.AtomicUnit.Size;
        }
        Next = true;
      });
  // Whole stays true only when both walks reach their end. The frames are walked even after the
  // files walk fails.
  n.Whole = Image.Frames().FramesEnumirate(code) && n.Whole;
  return n;
}

std::string SealText(const TImageSealVerdict& Seal) {
  switch (Seal.State) {
    case TImageSealState::Holds:
      return "holds";
    case TImageSealState::Absent:
      return "none, the image was made before images were sealed";
    // Broken leaves the switch and is shown as "broken, " followed by the refusal.
    case TImageSealState::Broken:
      break;
  }
  return "broken, " + Seal.Refusal;
}

// The constructor opens and reads the image. Any exception becomes a message and false, and Image
// is left as it was.
bool ImageOpen(const std::string& Path, std::unique_ptr<TCliImage>& Image) {
  try {
    Image = std::make_unique<TCliImage>(Path);
    return true;
  } catch (const std::exception& e) {
    Say(Path + " cannot be read as an image: " + e.what());
    return false;
  }
}

// Orders atomic units by AtomicUnitCompare so they can key a std::map. Units that compare equal
// share one entry.
struct TUnitLess {
  bool operator()(const TAtomicUnit& a, const TAtomicUnit& b) const { return AtomicUnitCompare(a, b) < 0; }
};

// Reads each listed frame back once, whichever content asks for it first, and keeps which were intact.
class TFrameChecker {
 public:
  // Problems is held by reference and is appended to by Read, so the vector must outlive the
  // checker.
  TFrameChecker(TFramesCollection& Collection, std::vector<std::string>& Found)
      : Frames(Collection), Problems(Found) {}
  // Listing a unit twice keeps its first state, because emplace does not replace an entry.
  void Listed(const TAtomicUnit& Unit) { States.emplace(Unit, TState::Unread); }
  bool IsListed(const TAtomicUnit& Unit) const { return States.count(Unit) != 0; }
  // The frame's bytes into Bytes; false when it is not listed or cannot be read back intact.
  bool Read(const TAtomicUnit& Unit, std::vector<uint8_t>& Bytes) {
    Bytes.clear();
    const auto found = States.find(Unit);
    // A frame already found broken is not read again, so its problem is recorded only once.
    if (found == States.end() || found->second == TState::Broken) return false;
    uint32_t code = 0;
    // An intact frame is read again each time it is asked for, because its bytes are needed for
    // that content's digests.
    if (Frames.FrameGet(Unit, Bytes, code)) {
      found->second = TState::Intact;
      return true;
    }
    found->second = TState::Broken;
    Problems.push_back(MessageWithReason(
        "frame " + AtomicUnitToText(Unit) + " cannot be read back intact, code 0x" + platform::Hex8(code),
        Frames.LastErrorText()));
    return false;
  }
  // The frames that no content asked for.
  void RestRead() {
    std::vector<uint8_t> bytes;
    // Read changes only the mapped state of the entry being visited, so the walk over the map goes
    // on undisturbed.
    for (const auto& [unit, state] : States) {
      if (state == TState::Unread) Read(unit, bytes);
    }
  }
  // Counts every listed frame, whether it was read or not.
  size_t Count() const { return States.size(); }

 private:
  enum class TState { Unread, Intact, Broken };
  TFramesCollection& Frames;
  std::vector<std::string>& Problems;
  std::map<TAtomicUnit, TState, TUnitLess> States;
};

// The problems of one stored content: its frames must follow each other from 0, all be stored intact, and
// together make up the content's size and digests, as a restore will check them.
void ContentCheck(const TAtomicUnit& Unit, const TPreferenceArray& Paths, const TFrameMetaInfoArray& Frames,
                  TFrameChecker& Checker, std::vector<std::string>& Problems) {
  // A content is named by its first path, or by the text of its unit when it has no path.
  const std::string name =
      Paths.empty() ? AtomicUnitToText(Unit) : Paths.front().FileFolder + Paths.front().FileName;
  TMD5Context md5;
  TSHA1Context sha1;
  MD5Init(md5);
  SHA1Init(sha1);
  bool whole = true;
  int64_t size = 0;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < Frames.size(); ++i) {
    // Frame ids must run 0, 1, 2 in order. At the first gap, e.g. ids 0 then 2, the content gets
    // one problem and the check stops.
    if (Frames[i].FrameID != static_cast<int64_t>(i)) {
      Problems.push_back(name + ": frame " + std::to_string(i) + " is not recorded");
      return;
    }
    // A frame that cannot be read still adds its recorded size, so the size check below rests on
    // the records alone.
    if (Checker.Read(Frames[i].AtomicUnit, bytes)) {
      MD5Update(md5, bytes.data(), bytes.size());
      SHA1Update(sha1, bytes.data(), bytes.size());
    } else {
      Problems.push_back(name + ": frame " + std::to_string(i) + " is missing from the frames");
      whole = false;
    }
    size += Frames[i].AtomicUnit.Size;
  }
  // A size mismatch ends the check without comparing digests.
  if (size != Unit.Size) {
    Problems.push_back(name + ": frames hold " + std::to_string(size) + " of " + std::to_string(Unit.Size) +
                       " bytes");
    return;
  }
  // Digests are compared only when every frame was read. A content without frames has nothing to
  // hash.
  if (!whole || Frames.empty()) return;
  // The unit built from the frames' bytes is compared with the stored unit through
  // AtomicUnitCompare.
  TAtomicUnit made;
  made.MD5 = MD5Final(md5);
  made.SHA1 = SHA1Final(sha1);
  made.Size = size;
  if (AtomicUnitCompare(made, Unit) != 0)
    Problems.push_back(name + ": its frames do not make up its stored digests");
}

}  // namespace

// Paths holds SOURCE then IMAGE.
int CliBackup(const TCliArguments& A) {
  std::string source = A.Paths[0];
  const std::string& image = A.Paths[1];
  // The .exe name and --self-extracting must agree both ways: backup.exe without the option, or
  // backup.img with it, is refused.
  if (A.SelfExtracting != TImageFileWorks::SelfExtractingName(image)) {
    Say(A.SelfExtracting ? "a self-extracting image must be named *.exe"
                         : "only a self-extracting image (--self-extracting) may be named *.exe");
    return kCliExitUnusable;
  }
  if (platform::DirectoryExists(image)) {
    Say(image + " is a folder; name the image file to create");
    return kCliExitUnusable;
  }
  TCliDisk disk;
  std::string error;
  char chosen = 0;
  // A drive letter is first replaced by its disk path. error stays empty when DriveNameResolve has
  // already said its refusal, so nothing is said twice.
  if (!DriveNameResolve(source, chosen) || !CliDiskDescribe(source, disk, error)) {
    if (!error.empty()) Say(error);
    return kCliExitUnusable;
  }
  // Checked before any volume is registered for the source.
  if (ImageIsDisk(image, disk)) {
    Say("the image cannot be written over its own source");
    return kCliExitUnusable;
  }
  char letter = 0;
  if (!DiskLetter(disk, false, letter)) return kCliExitUnusable;
  // An image holds the boot data and files of a drive's first volume; another volume would not match them.
  if (chosen != 0 && chosen != letter) {
    Say(std::string(1, chosen) + ": is not the first volume of " + source + "; name " + letter +
        ": or the disk");
    return kCliExitUnusable;
  }
  TTransferProfile profile;
  profile.SetTransferType(kTransferTypeBackup);
  profile.SetDriveLetter(letter);
  profile.SetPhysicalDrivePath(source);
  profile.SetBackupCreateAs(A.SelfExtracting ? kBackupCreateAsSelfExtracting : kBackupCreateAsRegular);
  profile.SetBackupSaveToFileFullPath(image);
  // Frame size and encryption are the only options the command line changes from the standard
  // ones.
  TTransferOptions options = TransferOptionsStandard(platform::ApplicationFolder());
  options.FrameSize = A.FrameSize;
  options.Encryption = !A.NoEncryption;
  return TransferRun(profile, options);
}

namespace {

// Every target is refused or accepted before any is written; a refusal names the target and ends the run.
int RestoreOntoSeveral(const TCliArguments& A) {
  // Paths holds IMAGE followed by two or more TARGETs.
  const std::string& image = A.Paths[0];
  std::vector<TCliDisk> disks;
  for (size_t i = 1; i < A.Paths.size(); ++i) {
    std::string target = A.Paths[i];
    char chosen = 0;
    if (!DriveNameResolve(target, chosen)) return kCliExitUnusable;
    std::string error;
    // Said before the disk is opened: the system disk may not even be readable.
    if (platform::DiskHoldsRunningSystem(target, error)) {
      Say(error + "; it is never repartitioned; nothing was written to any target");
      return kCliExitUnusable;
    }
    // A failed description ends the run at once, so every entry left in disks was described.
    if (!CliDiskDescribe(target, disks.emplace_back(), error)) {
      Say(error + "; nothing was written to any target");
      return kCliExitUnusable;
    }
  }
  // The image is opened only after every target is described. It stays open here and is handed on
  // to CliTargetsRestore.
  std::unique_ptr<TCliImage> opened;
  if (!ImageOpen(image, opened)) return kCliExitUnusable;
  // Checked once here for all targets, before any is asked for or written.
  const TImageSealVerdict seal = opened->SealCheck();
  if (seal.State == TImageSealState::Broken) {
    Say(seal.Refusal + "; nothing was written to any target");
    return kCliExitUnusable;
  }
  if (seal.State == TImageSealState::Absent) Say(image + ": " + kNoSeal);
  // Targets are checked in order, each against the earlier ones by TargetRefusal.
  for (size_t i = 0; i < disks.size(); ++i) {
    const std::string refusal = TargetRefusal(image, disks, i);
    if (!refusal.empty()) {
      Say(refusal + "; nothing was written to any target");
      return kCliExitUnusable;
    }
  }
  // Every confirmation is asked before any letter is registered. A single no ends the run with
  // nothing changed.
  for (const TCliDisk& disk : disks) {
    if (!RepartitionConfirmed(disk, A.Yes)) {
      Say("nothing was changed");
      return kCliExitUnusable;
    }
  }
  std::vector<TCliRestoreTarget> targets;
  for (const TCliDisk& disk : disks) {
    TCliRestoreTarget& target = targets.emplace_back();
    target.Path = disk.Path;
    target.Size = disk.Size;
    // Letters are registered only once every target is confirmed. A failure here still ends the
    // run before CliTargetsRestore is called.
    if (!DiskLetter(disk, true, target.Letter)) return kCliExitUnusable;
  }
  return CliTargetsRestore(image, *opened, targets, TransferOptionsStandard(platform::ApplicationFolder()));
}

}  // namespace

// More than two paths means several targets; otherwise Paths holds IMAGE then TARGET.
int CliRestore(const TCliArguments& A) {
  if (A.Paths.size() > 2) return RestoreOntoSeveral(A);
  const std::string& image = A.Paths[0];
  std::string target = A.Paths[1];
  char chosen = 0;
  if (!DriveNameResolve(target, chosen)) return kCliExitUnusable;
  std::unique_ptr<TCliImage> opened;
  // The image is opened only to prove it can be read, and it is closed again before the target is
  // looked at. The transfer opens it anew from its path.
  if (!ImageOpen(image, opened)) return kCliExitUnusable;
  opened.reset();
  TCliDisk disk;
  std::string error;
  if (!CliDiskDescribe(target, disk, error)) {
    Say(error);
    return kCliExitUnusable;
  }
  if (const std::string refusal = ImageTargetRefusal(image, disk); !refusal.empty()) {
    Say(refusal);
    return kCliExitUnusable;
  }
  // Here the system check comes after the disk is described and checked against the image.
  if (platform::DiskHoldsRunningSystem(disk.Path, error)) {
    Say(error + "; it is never repartitioned");
    return kCliExitUnusable;
  }
  // Before anything of the disk is unmounted; the drive layer refuses it too, for every program.
  if (const std::string refusal = MountsRefusal(disk.Path); !refusal.empty()) {
    Say(refusal);
    return kCliExitUnusable;
  }
  if (!RepartitionConfirmed(disk, A.Yes)) {
    Say("nothing was changed");
    return kCliExitUnusable;
  }
  char letter = 0;
  // The letter is registered only after the repartitioning is confirmed.
  if (!DiskLetter(disk, true, letter)) return kCliExitUnusable;
  TTransferProfile profile;
  profile.SetTransferType(kTransferTypeRestore);
  profile.SetDriveLetter(letter);
  profile.SetPhysicalDrivePath(target);
  profile.SetRestoreFileFullPath(image);
  return TransferRun(profile, TransferOptionsStandard(platform::ApplicationFolder()));
}

// Prints the report to stdout and its problems to stderr. Every line is printed even when
// something fails, and the exit is kCliExitErrors when the boot record, a walk or the seal fails.
int CliInfo(const TCliArguments& A) {
  const std::string& path = A.Paths[0];
  std::unique_ptr<TCliImage> image;
  if (!ImageOpen(path, image)) return kCliExitUnusable;
  // A regular image has its container at byte 0.
  const int64_t shift = image->SelfExtracting() ? image->Container().ShiftCount() : 0;
  std::printf("Image:        %s\n", path.c_str());
  const std::string kind = "self-extracting (container at byte " + std::to_string(shift) + ")";
  std::printf("Kind:         %s\n", image->SelfExtracting() ? kind.c_str() : "regular");
  std::printf("Written by:   %s\n", FileHeaderText(path, shift).c_str());
  std::printf("Scrambled:    %s\n", image->Container().Encryption() ? "yes" : "no");
  const TImageSealVerdict seal = image->SealCheck();
  std::printf("Seal:         %s\n", SealText(seal).c_str());

  TPartitionTable table;
  TBootCodesExport codes;
  const bool codesRead = image->Partitioning().BootCodesGet(codes);
  // The table is read only when the boot codes could be read.
  const bool tableRead = codesRead && image->Partitioning().PartitionTableRecordGet(table);
  if (tableRead) {
    std::printf("Partition:    type 0x%02X, first sector %u, %u sectors\n", table[0].PartitionType,
                table[0].LBAOfFirstSector, table[0].NumberOfBlockesInPartition);
  } else {
    std::printf("Partition:    unknown, the master boot record is incomplete\n");
  }
  // Slots after the first are shown as not kept, as the image holds the first partition only. Slot
  // k is shown as partition k + 1, and empty slots are skipped.
  for (size_t k = 1; k < table.size(); ++k) {
    if (table[k].PartitionType == 0 || table[k].NumberOfBlockesInPartition == 0) continue;
    std::printf("Not kept:     partition %zu, type %s, %u sectors\n", k + 1,
                TPartitionInfoWorks::TypeText(table[k].PartitionType).c_str(), table[k].NumberOfBlockesInPartition);
  }
  std::printf(
      "Boot data:    master boot record %zu bytes, before the partition %zu bytes, boot sector %zu bytes, "
      "reserved sectors %zu bytes\n",
      codes.MBRBase.size(), codes.MBRExtended.size(), codes.PartitionBootCodeFirst.size(),
      codes.PartitionBootCodeExtended.size());
  const TVolumeIdentity identity = TBootDataWorks::VolumeIdentityGet(codes.PartitionBootCodeFirst);
  std::printf("Boot loader:  %s\n",
              TBootDataWorks::LoaderName(TBootDataWorks::LoaderRecognise(codes)).c_str());
  std::printf("Volume label: %s\n",
              identity.Labelled()
                  ? std::string(identity.VolumeLabel.begin(), identity.VolumeLabel.end()).c_str()
                  : "none");
  std::printf("Serial:       %s\n", identity.SerialNumberKnown
                                        ? TBootDataWorks::SerialNumberText(identity.SerialNumber).c_str()
                                        : "none");

  // The counts are taken before the collections are closed below.
  const TImageCounts n = ImageCount(*image);
  std::printf("Folders:      %lld\n", static_cast<long long>(n.Folders));
  std::printf("Short names:  %zu kept\n", image->ShortNames().Records().size());
  std::printf("Files:        %lld distinct contents\n", static_cast<long long>(n.Contents));
  std::printf("Preferences:  %lld paths\n", static_cast<long long>(n.Paths));
  std::printf("Frames:       %lld\n", static_cast<long long>(n.Frames));
  std::printf("File bytes:   %lld\n", static_cast<long long>(n.FileBytes));
  std::printf("Stored bytes: %lld (deduplication saved %lld)\n", static_cast<long long>(n.StoredBytes),
              static_cast<long long>(n.FileBytes - n.StoredBytes));

  // The collections are closed before the stream sizes are read.
  image->CollectionsClose();
  std::printf("Streams:\n");
  std::vector<TImageStream> streams = {kFramesStream, kFilesStream, kPartitioningStream, kFoldersStream};
  // An extension stream is shown where the image holds it: older images do without.
  for (const TImageStream& stream : kExtensionStreams) {
    // A negative size means the image does not hold the stream.
    if (image->StreamSize(stream.ID) >= 0) streams.push_back(stream);
  }
  for (const TImageStream& stream : streams) {
    const int64_t size = image->StreamSize(stream.ID);
    if (size < 0) {
      std::printf("  %4lld %-28s missing\n", static_cast<long long>(stream.ID), stream.StreamName);
    } else {
      std::printf("  %4lld %-28s %lld bytes\n", static_cast<long long>(stream.ID), stream.StreamName,
                  static_cast<long long>(size));
    }
  }
  if (!tableRead) Say(path + ": the master boot record is incomplete");
  if (!n.Whole) Say(path + ": the files or frames cannot be walked to their end, so the counts are partial");
  // An absent seal does not fail info; only a broken one does.
  const bool sealHolds = seal.State != TImageSealState::Broken;
  if (!sealHolds) Say(seal.Refusal);
  return tableRead && n.Whole && sealHolds ? kCliExitSuccess : kCliExitErrors;
}

// Collects every problem instead of stopping at the first. It checks the seal, the boot data, the
// frame list, each content, and finally the frames that no content used.
int CliVerify(const TCliArguments& A) {
  const std::string& path = A.Paths[0];
  std::unique_ptr<TCliImage> image;
  if (!ImageOpen(path, image)) return kCliExitUnusable;
  std::vector<std::string> problems;
  const TImageSealVerdict seal = image->SealCheck();
  if (seal.State == TImageSealState::Broken) problems.push_back(seal.Refusal);
  // An absent seal is only a warning and is not counted as a problem.
  if (seal.State == TImageSealState::Absent) Say(path + ": " + kNoSeal);
  TPartitionTable table;
  TBootCodesExport codes;
  if (!image->Partitioning().BootCodesGet(codes) || !image->Partitioning().PartitionTableRecordGet(table) ||
      codes.MBRExtended.size() % 512 != 0) {
    problems.push_back("the boot data is damaged");
  } else if (!TransferPartitionTypeSupported(table[0].PartitionType)) {
    problems.push_back("the partition is not FAT16 or FAT32");
  }

  // The checker appends to the same problems list as the rest of verify.
  TFrameChecker checker(image->Frames(), problems);
  uint32_t code = 0;
  // Every frame is listed first, so ContentCheck can tell a frame that exists from one that is
  // missing.
  image->Frames().SetFramesEnumirateCallback(
      [&](const TFramesCollection::TCollectionCacheRecord& Record, bool& Next) {
        if (!Record.FileInfo.Deleted()) checker.Listed(Record.FileInfo.AtomicUnit);
        Next = true;
      });
  if (!image->Frames().FramesEnumirate(code)) {
    problems.push_back(
        MessageWithReason("the frames cannot be listed to their end, code 0x" + platform::Hex8(code),
                          image->Frames().LastErrorText()));
  }
  int64_t contents = 0;
  image->Files().SetOnEnumerateAllCallBack([&](const TAtomicUnit& Unit, const TPreferenceArray& Paths,
                                               const TFrameMetaInfoArray& Frames, bool& Next) {
    ++contents;
    ContentCheck(Unit, Paths, Frames, checker, problems);
    Next = true;
  });
  if (!image->Files().FileEnumerateAll(code)) {
    problems.push_back(
        MessageWithReason("the files catalogue cannot be walked to its end, code 0x" + platform::Hex8(code),
                          image->Files().LastErrorText()));
  }
  // Frames that no content used are still read, so damage in unused frames is reported too.
  checker.RestRead();

  for (const std::string& problem : problems) std::fprintf(stderr, "  %s\n", problem.c_str());
  // The frame count includes every listed frame, whether or not a content used it.
  std::printf("%s: %zu frames and %lld file contents checked, %zu problems\n", path.c_str(), checker.Count(),
              static_cast<long long>(contents), problems.size());
  return problems.empty() ? kCliExitSuccess : kCliExitErrors;
}

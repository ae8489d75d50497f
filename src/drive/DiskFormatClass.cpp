/*
 * Prepares a target drive for a restore. It checks and keeps the image's boot data, writes a
 * master boot record with one partition, then formats that partition as FAT16 or FAT32 from the
 * image's boot sectors. TargetPrepare runs PartitionPass and then FormatPass. Each pass opens a
 * volume handle and a disk handle, locks them, writes, dismounts, unlocks and closes them. Opening
 * and locking retry while the drive is busy, and after every ten failures they ask the user
 * whether to continue. The geometry, the partition layout and the cluster size chosen in the first
 * pass are reused by the second.
 */
#include "drive/DiskFormatClass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "drive/BootDataWorks.h"
#include "drive/DiscFreeRequest.h"
#include "drive/DiscFreeRequestTerminal.h"
#include "drive/FatLayoutWorks.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/LittleEndian.h"
#include "platform/MountTable.h"
#include "platform/MountUse.h"
#include "platform/SystemDisk.h"
#include "platform/Times.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatTimes.h"

namespace {

// Ten failures at RetryPause each means about one second of waiting before each question to the
// user.
constexpr uint32_t RetryPromptAfter = 10;
constexpr auto RetryPause = std::chrono::milliseconds(100);
// The upper bound of the FAT16 partition that PartitionLayoutBuild makes on disks larger than
// this.
constexpr int64_t TwoGiB = 2147483648LL;
// Erasing writes this many sectors per call, 64 KiB at 512-byte sectors.
constexpr int64_t EraseChunkSectors = 128;
// Index of the last sector the fast clear zeroes, so it zeroes 20,480 sectors.
constexpr int64_t FastClearLastSector = 0x4FFF;
// The sector size of the image's boot data, and the only sector size PartitionLayoutCheck accepts.
constexpr uint32_t ImageSectorSize = 512;

// 0x0E, like 0x0C below, is sized by PartitionLayoutBuild up to the end of the disk instead of to
// a cylinder boundary.
bool IsFAT16Type(uint8_t type) { return type == 0x06 || type == 0x0E; }
bool IsFAT32Type(uint8_t type) { return type == 0x0B || type == 0x0C; }

// Sector bits 0-5 with cylinder bits 8 and 9 above them, then cylinder bits 0-7; higher bits are lost.
void PutHSCAddress(std::vector<uint8_t>& buffer, size_t at, const TMBRHSCAddressData& address) {
  buffer[at] = address.Head;
  // For example, cylinder 0x3FF with sector 63 gives 0x3F | (0xFF & 0xC0) = 0xFF in this byte and
  // 0xFF in the next one.
  buffer[at + 1] = static_cast<uint8_t>((address.Sector & 0x3F) | ((address.Cylinder >> 2) & 0xC0));
  buffer[at + 2] = static_cast<uint8_t>(address.Cylinder);
}

std::string FileSystemName(bool fat32) { return fat32 ? "FAT32" : "FAT16"; }

}  // namespace

TDiskFormatWorks::TDiskFormatWorks() {
  // Both handles start invalid, so the destructor's HandleClose does nothing when nothing was
  // opened.
  PhisicalDiskInfo.Handle = platform::RawHandleInvalid;
  LogicalDiskInfo.Handle = platform::RawHandleInvalid;
}

TDiskFormatWorks::~TDiskFormatWorks() { HandleClose(); }

// ---- The whole preparation ----

void TDiskFormatWorks::TargetPrepare(const TTargetPreparation& Target,
                                     const std::function<void()>& BeforeFormat) {
  // Runs outside the try, because a refusal here comes before any handle is open.
  TargetOptionsSet(Target);
  try {
    PartitionPass(Target);
    // Called between the passes, while both handles are closed and the drive is unlocked.
    if (BeforeFormat) BeforeFormat();
    FormatPass(Target);
  } catch (...) {
    // Both handles are closed whichever step failed, and the same exception goes on to the caller.
    HandleClose();
    throw;
  }
}

void TDiskFormatWorks::TargetOptionsSet(const TTargetPreparation& Target) {
  const TBootCodesExport& codes = Target.BootCodes;
  // Refuses damaged boot data before anything is opened. The first MBR part must fill
  // FirstBootCode, the extended parts must be whole 512-byte sectors, the first partition sector
  // must reach 510 bytes, and the extended partition sectors must number fewer than UINT16_MAX.
  if (codes.MBRBase.size() < LocalOptions.FirstBootCode.size() ||
      codes.MBRExtended.size() % ImageSectorSize != 0 || codes.PartitionBootCodeFirst.size() < 510 ||
      codes.PartitionBootCodeExtended.size() % ImageSectorSize != 0 ||
      codes.PartitionBootCodeExtended.size() / ImageSectorSize >= UINT16_MAX) {
    throw TDiskFormatRefusedException(
        "The boot data stored in the image is damaged; nothing was written to " + Target.PhysicalDrivePath);
  }
  LogicalDiskInfo.Name = Target.DriveLetter;
  FormatFileSystem = Target.PartitionType;
  // The partition starts right after these sectors, at LBA ExtraSectorCnt + 1.
  LocalOptions.ExtraSectorCnt = static_cast<int64_t>(codes.MBRExtended.size() / ImageSectorSize);
  std::copy_n(codes.MBRBase.begin(), LocalOptions.FirstBootCode.size(), LocalOptions.FirstBootCode.begin());
  LocalOptions.FSBootCodeFirst = codes.PartitionBootCodeFirst;
  LocalOptions.FSBootCodeExtended = codes.PartitionBootCodeExtended;
  MasterBootRecordExtRAW = codes.MBRExtended;
  // Taken from the image's own boot sector, so the new volume carries the image's serial number
  // and label where it has them.
  VolumeIdentity = TBootDataWorks::VolumeIdentityGet(codes.PartitionBootCodeFirst);
  LocalOptions.DriveNamedInQuestion = Target.OneOfSeveral;
}

// Whatever refuses the drive is found on a shared open, before any of its mounts is let go; locking the
// drive then unmounts them, and the checks are made again on the locked drive.
void TDiskFormatWorks::PartitionPass(const TTargetPreparation& Target) {
  // The shared open leaves the mounts alone, so a drive that does not fit is refused before
  // anything is unmounted.
  HandlesOpen(Target.PhysicalDrivePath, platform::RawOpenMode::ReadShared);
  DriveFitCheck(Target.Content);
  HandleClose();
  if (Target.BeforeUnmount) Target.BeforeUnmount();
  MountsRelease();
  HandleOpen(Target.PhysicalDrivePath);
  DriveLock();
  // Checked again, because the drive may have changed between the shared open and the lock.
  DriveFitCheck(Target.Content);
  if (Target.BeforeWrite) Target.BeforeWrite();
  MasterBootRecordNewWrite();
  VolumeDismount();
  DriveUnlock();
  // Makes the kernel read the new table, so the volume opened in FormatPass is the new partition.
  DiskUpdateProperties();
  HandleClose();
}

void TDiskFormatWorks::FormatPass(const TTargetPreparation& Target) {
  HandleOpen(Target.PhysicalDrivePath);
  DriveLock();
  // Reads the geometry again through the fresh handles, which PartitionTableReadBack relies on.
  DriveDataCollect();
  PartitionTableReadBack();
  LogicalDriveFormat();
  VolumeDismount();
  DriveUnlock();
  HandleClose();
}

// The volume is opened where the partition table just written puts it. A drive that does not keep what is
// written to it (a fake or failing stick) gives back another table or none, and so a volume of another size
// or of none, whose first write would fail as if the drive were full.
void TDiskFormatWorks::PartitionTableReadBack() const {
  const TMBRPartitionData& partition = MasterBootRecordData.Partitions[0];
  // For example, 1,000,000 sectors of 512 bytes must read back as a volume of exactly 512,000,000
  // bytes.
  const int64_t written =
      int64_t{partition.NumberOfBlockesInPartition} * PhisicalDiskInfo.Geometry.BytesPerSector;
  int64_t found = 0;
  // When the length cannot be read, found stays 0 and the message says "empty".
  if (platform::RawLength(LogicalDiskInfo.Handle, found) && found == written) return;
  throw TDiskFormatWriteException("The drive " + DrivePath +
                                  " does not keep what is written to it: the partition table written to it "
                                  "reads back " +
                                  (found == 0 ? "empty" : "otherwise"));
}

// ---- Handles, locking and drive data ----

void TDiskFormatWorks::DriveFitCheck(const TVolumeContent& Content) {
  // The order matters. The layout needs the drive data, the check needs the layout, and the
  // cluster fit needs the checked layout.
  DriveDataCollect();
  PartitionLayoutBuild();
  PartitionLayoutCheck();
  ClusterSizeFit(Content);
}

// A mount that a program uses refuses the drive at once: waiting for it would not end by itself, and
// unmounting it lazily would pull it from under the program.
void TDiskFormatWorks::MountsRelease() {
  const std::vector<platform::MountEntry> mounts = platform::RawDiskMounts(DrivePath);
  // The first mount found in use ends the preparation, naming that mount.
  for (const platform::MountEntry& mount : platform::MountsInUse(mounts))
    throw TDiskFormatBusyException(platform::MountInUseText(mount));
  platform::MountEntry failed;
  // When unmounting fails, failed names the mount that could not be unmounted.
  if (const int error = platform::MountsUnmount(mounts, failed); error != 0) {
    throw TDiskFormatBusyException(platform::MountText(failed) + " cannot be unmounted (" +
                                   std::strerror(error) + "); close what uses it and try again");
  }
  // Reached only when every mount was unmounted, so each entry is logged as done.
  for (const platform::MountEntry& mount : mounts) {
    ProgramLogRecord(0, kLogActionInfo, LanguageText("Log - File"), 0,
                     "Unmounted " + platform::MountText(mount));
  }
}

void TDiskFormatWorks::HandleOpen(const std::string& PhysicalDrivePath) {
  HandlesOpen(PhysicalDrivePath, platform::RawOpenMode::ReadWriteExclusive);
}

void TDiskFormatWorks::HandlesOpen(const std::string& PhysicalDrivePath, platform::RawOpenMode Mode) {
  DrivePath = PhysicalDrivePath;
  // Whatever a window or an option chose, the disk the machine runs from is never repartitioned.
  std::string why;
  if (platform::DiskHoldsRunningSystem(PhysicalDrivePath, why)) {
    throw TDiskFormatRefusedException(why + "; it is never repartitioned");
  }
  char letter = LogicalDiskInfo.Name;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const std::string nativePath = std::string("\\??\\") + letter + ":";
  // A shared open is never kept off by a mount, and must leave the mounts as they are.
  const bool exclusive = Mode == platform::RawOpenMode::ReadWriteExclusive;
  LogicalDiskInfo.Handle = OpenWithRetry([&] { return platform::RawVolumeOpen(PhysicalDrivePath, Mode); },
                                         [&] {
                                           // Only the exclusive open tries a dismount, and only
                                           // just before its tenth attempt.
                                           if (exclusive) DismountVolume(nativePath);
                                         });
  // The disk handle gets no extra step before its tenth attempt.
  PhisicalDiskInfo.Handle = OpenWithRetry([&] { return platform::RawDiskOpen(PhysicalDrivePath, Mode); }, {});
}

uint32_t TDiskFormatWorks::OpenWithRetry(const std::function<uint32_t()>& Open,
                                         const std::function<void()>& BeforeTenthAttempt) {
  uint32_t handle = platform::RawHandleInvalid;
  RetryUntilDone(
      [&] {
        handle = Open();
        if (handle != platform::RawHandleInvalid) return true;
        const int error = platform::RawLastError();
        // Missing permission or a read-only drive will not pass with waiting, so these errors end
        // the retry at once.
        if (error == EACCES || error == EPERM || error == EROFS) {
          throw TDiskFormatPermissionException("The drive " + DrivePath + " cannot be opened for writing (" +
                                               platform::RawLastErrorMessage() + ")");
        }
        // Any other error counts as busy and is tried again.
        return false;
      },
      BeforeTenthAttempt);
  return handle;
}

// An attempt that succeeded is done; only a busy drive is given time before the next attempt.
void TDiskFormatWorks::RetryUntilDone(const std::function<bool()>& Attempt,
                                      const std::function<void()>& BeforeTenthAttempt) {
  uint32_t failures = 0;
  std::string reason;
  for (;;) {
    // After ten failures the user is asked. Giving up throws, and agreeing starts a new count of
    // ten, so the step before the tenth attempt runs again each round.
    if (failures == RetryPromptAfter) {
      if (!DiscFreeRequest()) GiveUp(reason);
      failures = 0;
    }
    // With failures at 9 the next attempt is the tenth, so the hook runs before it.
    if (failures == RetryPromptAfter - 1 && BeforeTenthAttempt) BeforeTenthAttempt();
    if (Attempt()) return;
    // Kept so that GiveUp can report the error of the most recent failure.
    reason = platform::RawLastErrorMessage();
    ++failures;
    std::this_thread::sleep_for(RetryPause);
  }
}

// The handles are forgotten too, so that closing twice closes nothing.
void TDiskFormatWorks::HandleClose() {
  for (uint32_t* handle : {&PhisicalDiskInfo.Handle, &LogicalDiskInfo.Handle}) {
    if (*handle != platform::RawHandleInvalid) platform::RawClose(*handle);
    *handle = platform::RawHandleInvalid;
  }
}

void TDiskFormatWorks::DriveLock() {
  for (uint32_t handle : {PhisicalDiskInfo.Handle, LogicalDiskInfo.Handle}) {
    // Each handle gets its own retries and its own prompt, the disk handle first.
    RetryUntilDone([handle] { return platform::RawLock(handle); }, {});
  }
}

void TDiskFormatWorks::GiveUp(const std::string& Reason) const {
  throw TDiskFormatBusyException("The drive " + DrivePath +
                                 " could not be opened or locked for exclusive use (" + Reason +
                                 "), and waiting for it was given up");
}

// Unlocking flushes the writes; a flush that fails means lost sectors.
void TDiskFormatWorks::DriveUnlock() {
  for (uint32_t handle : {PhisicalDiskInfo.Handle, LogicalDiskInfo.Handle}) {
    // A handle that is not open (EBADF) is passed over. Any other failed unlock throws.
    if (!platform::RawUnlock(handle) && platform::RawLastError() != EBADF) {
      throw TDiskFormatWriteException("Unable to write to the drive " + DrivePath + ": " +
                                      platform::RawLastErrorMessage());
    }
  }
}

// The drive is locked, so nothing of the kernel's is mounted from it; a failure is logged, as the next
// access mounts the new volume in any case.
void TDiskFormatWorks::VolumeDismount() {
  for (uint32_t handle : {PhisicalDiskInfo.Handle, LogicalDiskInfo.Handle}) {
    if (!platform::RawDismount(handle)) {
      ProgramLogRecord(0, 2, LanguageText("Log - File"), static_cast<uint32_t>(platform::RawLastError()),
                       "Dismounting " + DrivePath + " failed: " + platform::RawLastErrorMessage());
    }
  }
}

bool TDiskFormatWorks::DismountVolume(const std::string& NativePath) {
  return platform::RawVolumeDismount(NativePath);
}

// The kernel may refuse while a partition is in use; the new table is on the disk all the same, and the
// volume handle is taken from it, so the restore goes on.
bool TDiskFormatWorks::DiskUpdateProperties() {
  // The result is returned but does not stop the restore, because the failure is only logged.
  const bool reread = platform::RawPartitionTableReread(PhisicalDiskInfo.Handle);
  if (!reread) {
    ProgramLogRecord(
        0, 2, LanguageText("Log - File"), static_cast<uint32_t>(platform::RawLastError()),
        "Re-reading the partition table of " + DrivePath + " failed: " + platform::RawLastErrorMessage());
  }
  VolumeLetterKeep();
  return reread;
}

// The target's letter goes on naming its volume, now the new first partition, as the original platform
// mounts the new partition under the same letter. A letter that named partition 1 follows the new bounds
// by itself; one that named the whole disk or another partition is moved onto the new partition.
void TDiskFormatWorks::VolumeLetterKeep() const {
  const TMBRPartitionData& partition = MasterBootRecordData.Partitions[0];
  // A layout without sectors has no volume for the letter to follow.
  if (partition.NumberOfBlockesInPartition == 0) return;
  platform::VolumeTable& table = platform::VolumeTable::Instance();
  platform::VolumeEntry volume;
  // Nothing moves when the letter is unknown, already names partition 1, or names a volume on
  // another disk.
  if (!table.Find(LogicalDiskInfo.Name, volume) || volume.PartitionNumber == 1 ||
      volume.DiskPath != platform::CanonicalDiskPath(DrivePath)) {
    return;
  }
  const uint64_t sectorSize = PhisicalDiskInfo.Geometry.BytesPerSector;
  // The volume table takes bytes. For example, a partition at LBA 1 with 512-byte sectors starts
  // at byte 512.
  table.RegisterVolume(DrivePath, partition.LBAOfFirstSector * sectorSize,
                       partition.NumberOfBlockesInPartition * sectorSize, LogicalDiskInfo.Name);
}

void TDiskFormatWorks::DriveDataCollect() {
  uint32_t number = 0;
  // An unreadable disk number becomes 0xFFFFFFFF. An unreadable length becomes -1, which
  // PartitionLayoutCheck refuses as no usable size.
  if (!platform::RawDiskNumber(LogicalDiskInfo.Handle, number)) number = 0xFFFFFFFF;
  int64_t length = 0;
  if (!platform::RawLength(PhisicalDiskInfo.Handle, length)) length = -1;
  // A geometry that cannot be read leaves the sector size 0, which SectorSize refuses before any write.
  platform::RawDiskGeometry geometry;
  // The geometry is read through the volume handle, while the length comes from the disk handle.
  if (!platform::RawGeometry(LogicalDiskInfo.Handle, geometry)) geometry = platform::RawDiskGeometry{};
  PhisicalDiskInfo.Number = number;
  PhisicalDiskInfo.TotalLength = length;
  PhisicalDiskInfo.Geometry = DiskGeometryFrom(geometry);
}

bool TDiskFormatWorks::DiscFreeRequest() {
  try {
    // A form handed in is used first. Otherwise a terminal prompt is built for each question.
    if (FDiscFreeRequestForm != nullptr) return FDiscFreeRequestForm->ShowModal();
    TDiscFreeRequestTerminal form;
    // The drive path heads the question only when several drives are prepared at once.
    if (LocalOptions.DriveNamedInQuestion) form.SetDrive(DrivePath);
    return form.ShowModal();
  } catch (...) {
    // A prompt that cannot be shown cannot let the user out either: give up rather than wait forever.
    return false;
  }
}

// ---- Sector writes ----

uint32_t TDiskFormatWorks::SectorSize(uint32_t Handle) const {
  const uint32_t size = PhisicalDiskInfo.Geometry.BytesPerSector;
  if (size == 0) {
    std::string drive = platform::RawPath(Handle);
    if (drive.empty()) drive = DrivePath;
    throw TDiskFormatWriteException("Unable to write to the drive " + drive +
                                    ": its sector size is not known");
  }
  return size;
}

void TDiskFormatWorks::WriteFailed(uint32_t Handle, int64_t SectorIndex) const {
  std::string drive = platform::RawPath(Handle);
  if (drive.empty()) drive = DrivePath;
  throw TDiskFormatWriteException("Unable to write sector " + std::to_string(SectorIndex) + " of the drive " +
                                  drive + ": " + platform::RawLastErrorMessage());
}

void TDiskFormatWorks::SectorsWrite(uint32_t Handle, const std::vector<uint8_t>& Buffer,
                                    int64_t SectorIndex) {
  if (Buffer.empty()) return;
  // The byte offset is the sector index times the sector size, so sector 1 at 512 bytes starts at
  // byte 512.
  const int64_t position = SectorIndex * SectorSize(Handle);
  size_t written = 0;
  if (!platform::RawSetPosition(Handle, position) ||
      !platform::RawWrite(Handle, Buffer.data(), Buffer.size(), written) || written != Buffer.size()) {
    WriteFailed(Handle, SectorIndex);
  }
}

void TDiskFormatWorks::SectorsErase(uint32_t Handle, bool ReportProgress, int64_t LastSectorIndex) {
  // A negative last index erases nothing, while 0 erases sector 0 alone.
  if (LastSectorIndex < 0) return;
  const uint32_t sectorSize = SectorSize(Handle);
  const int64_t total = LastSectorIndex + 1;
  // One chunk of zeros is reused for every write.
  const std::vector<uint8_t> zeros(static_cast<size_t>(EraseChunkSectors * sectorSize), 0);
  // A single seek is enough, because the writes then follow each other from sector 0.
  if (!platform::RawSetPosition(Handle, 0)) WriteFailed(Handle, 0);
  int64_t erased = 0;
  while (erased < total) {
    // For example, 300 sectors are written as 128, 128 and 44.
    const int64_t count = std::min(EraseChunkSectors, total - erased);
    const size_t bytes = static_cast<size_t>(count * sectorSize);
    size_t written = 0;
    if (!platform::RawWrite(Handle, zeros.data(), bytes, written) || written != bytes)
      WriteFailed(Handle, erased);
    erased += count;
    if (ReportProgress && FOnEraseActionEvent) {
      FOnEraseActionEvent(static_cast<uint32_t>(erased), static_cast<uint32_t>(total));
    }
  }
}

// The first 20,480 sectors, or the whole disk where it is smaller.
void TDiskFormatWorks::PhisicalDriveClearFast() {
  const int64_t sectors = PhisicalDiskInfo.TotalLength / SectorSize(PhisicalDiskInfo.Handle);
  // For example, a disk of 10,000 sectors gives min(20479, 9999) = 9999, so the whole disk is
  // zeroed.
  SectorsErase(PhisicalDiskInfo.Handle, true, std::min(FastClearLastSector, sectors - 1));
}

void TDiskFormatWorks::PhisicalDriveClearFull() {
  const int64_t sectors = PhisicalDiskInfo.TotalLength / SectorSize(PhisicalDiskInfo.Handle);
  SectorsErase(PhisicalDiskInfo.Handle, true, sectors - 1);
}

// ---- Partition table and master boot record ----

// After PartitionLayoutBuild and PartitionLayoutCheck.
void TDiskFormatWorks::MasterBootRecordNewWrite() {
  MasterBootRecordSerialize();
  MasterBootRecordCodeLoad();
  // Zeroes sector 0 through ExtraSectorCnt, that is the MBR and the sectors after it. The image's
  // MBR then goes to sector 0 and its extra sectors from sector 1 on.
  SectorsErase(PhisicalDiskInfo.Handle, false, LocalOptions.ExtraSectorCnt);
  SectorsWrite(PhisicalDiskInfo.Handle, MasterBootRecordRAW, 0);
  SectorsWrite(PhisicalDiskInfo.Handle, MasterBootRecordExtRAW, 1);
}

void TDiskFormatWorks::PartitionLayoutBuild() {
  const DiskGeometryData& geometry = PhisicalDiskInfo.Geometry;
  const int64_t B = geometry.BytesPerSector;
  const int64_t H = geometry.Heads;
  const int64_t T = geometry.SectorsPerCylinder;
  const int64_t C = static_cast<uint32_t>(geometry.Cylinders);
  // A zero sector size gives a disk of no sectors, which PartitionLayoutCheck then refuses.
  const int64_t N = B > 0 ? PhisicalDiskInfo.TotalLength / B : 0;
  const int64_t S = LocalOptions.ExtraSectorCnt + 1;
  // Converts cylinder, head and sector to LBA, with sectors counted from 1. With H = 255 and T =
  // 63, lba(0, 1, 1) = 63.
  auto lba = [&](int64_t c, int64_t h, int64_t s) { return (c * H + h) * T + s - 1; };

  uint8_t type = FormatFileSystem;
  // Any other type is written to the table as 0x0B.
  if (!IsFAT16Type(type) && !IsFAT32Type(type)) type = 0x0B;
  int64_t endCylinder = C - 1;
  int64_t endHead = H - 1;
  int64_t count = 0;
  if (IsFAT16Type(type) && PhisicalDiskInfo.TotalLength > TwoGiB && B > 0 && H * T > 0) {
    // For example, with B = 512, H = 255 and T = 63, 4,194,304 / 16,065 gives end cylinder 261.
    endCylinder = (TwoGiB / B) / (H * T);
    endHead = H;
    count = lba(endCylinder, H, T) - S + 1;
  } else if (type == 0x0C || type == 0x0E) {
    // The LBA types take every sector after the start, up to the end of the disk.
    count = N - S;
  } else {
    // The CHS types end on the last sector of the last head of the last cylinder.
    count = lba(C - 1, H - 1, T) - S + 1;
  }
  // The 2 GiB row may reach past the end of a disk barely above 2 GiB; a partition never does.
  count = std::min(count, N - S);

  MasterBootRecordRAW.assign(512, 0);
  MasterBootRecordData = TMBRDataRecord{};
  MasterBootRecordData.DiskSignature = true;
  TMBRPartitionData& entry = MasterBootRecordData.Partitions[0];
  entry.ActivePartitionFlag = 0x80;
  entry.StartHSCAddress = TMBRHSCAddressData{1, 1, 0};
  entry.PartitionType = type;
  entry.EndHSCAddress.Head = static_cast<uint8_t>(endHead);
  entry.EndHSCAddress.Sector = static_cast<uint8_t>(T);
  entry.EndHSCAddress.Cylinder = static_cast<uint32_t>(endCylinder);
  // The table fields are 32 bits. A negative count becomes 0, which PartitionLayoutCheck refuses.
  entry.LBAOfFirstSector = static_cast<uint32_t>(std::clamp<int64_t>(S, 0, UINT32_MAX));
  entry.NumberOfBlockesInPartition = static_cast<uint32_t>(std::clamp<int64_t>(count, 0, UINT32_MAX));
  MasterBootRecordData.Bootable = true;
}

// Everything that would make the drive unusable is found here, before the first write.
void TDiskFormatWorks::PartitionLayoutCheck() const {
  const DiskGeometryData& geometry = PhisicalDiskInfo.Geometry;
  const std::string drive = "The drive " + DrivePath;
  if (geometry.BytesPerSector != ImageSectorSize) {
    throw TDiskFormatRefusedException(drive + " has " + std::to_string(geometry.BytesPerSector) +
                                      "-byte sectors; only drives with 512-byte sectors can be restored");
  }
  if (geometry.Heads == 0 || geometry.SectorsPerCylinder == 0 || PhisicalDiskInfo.TotalLength <= 0) {
    throw TDiskFormatRefusedException(drive + " reports no usable size or geometry");
  }
  // The extra sectors must be exactly ExtraSectorCnt sectors of 512 bytes.
  if (LocalOptions.ExtraSectorCnt < 0 ||
      MasterBootRecordExtRAW.size() != static_cast<uint64_t>(LocalOptions.ExtraSectorCnt) * ImageSectorSize) {
    throw TDiskFormatRefusedException("The sectors before the partition do not match their count");
  }
  const TMBRPartitionData& entry = MasterBootRecordData.Partitions[0];
  const int64_t N = PhisicalDiskInfo.TotalLength / geometry.BytesPerSector;
  // The partition must start before the end of the disk, its start must fit the 32-bit field, and
  // it must have sectors.
  if (LocalOptions.ExtraSectorCnt + 1 >= N || LocalOptions.ExtraSectorCnt + 1 > UINT32_MAX ||
      entry.NumberOfBlockesInPartition == 0) {
    throw TDiskFormatRefusedException(drive + " is too small for the partition of the image");
  }
  if (!IsFAT16Type(FormatFileSystem) && !IsFAT32Type(FormatFileSystem)) return;
  const TFatVolumeParameters v = VolumeParameters();
  // A result of 0 means no cluster size gives a cluster count inside the range of this FAT type.
  if (TFatLayoutWorks::SectorsPerClusterChoose(v.FAT32, v.PartitionSectors, v.BytesPerSector, v.DriveMiB,
                                               v.ReservedSectors) == 0) {
    throw TDiskFormatRefusedException(
        drive + " (" + std::to_string(v.DriveMiB) + " MiB) cannot hold a valid " + FileSystemName(v.FAT32) +
        " volume: " +
        (v.FAT32 ? "FAT32 needs at least 65,525 clusters" : "FAT16 needs 4,085 to 65,524 clusters") +
        "; nothing was written to it");
  }
}

void TDiskFormatWorks::MasterBootRecordSerialize() {
  const TMBRPartitionData& entry = MasterBootRecordData.Partitions[0];
  // The first table entry starts at byte 446: the flag, the start address at 447, the type at 450,
  // the end address at 451, the first LBA at 454 and the sector count at 458.
  MasterBootRecordRAW[446] = entry.ActivePartitionFlag;
  PutHSCAddress(MasterBootRecordRAW, 447, entry.StartHSCAddress);
  MasterBootRecordRAW[450] = entry.PartitionType;
  PutHSCAddress(MasterBootRecordRAW, 451, entry.EndHSCAddress);
  platform::PutLe32(MasterBootRecordRAW.data() + 454, entry.LBAOfFirstSector);
  platform::PutLe32(MasterBootRecordRAW.data() + 458, entry.NumberOfBlockesInPartition);
  // The 0x55 0xAA signature at bytes 510 and 511 marks the sector as bootable.
  if (MasterBootRecordData.Bootable) {
    MasterBootRecordRAW[510] = 0x55;
    MasterBootRecordRAW[511] = 0xAA;
  }
}

void TDiskFormatWorks::MasterBootRecordCodeLoad() {
  if (MasterBootRecordRAW.size() < 512) MasterBootRecordRAW.resize(512, 0);
  // Overwrites the first FirstBootCode.size() bytes. The entry written at 446 survives only where
  // that size ends before byte 446.
  std::copy(LocalOptions.FirstBootCode.begin(), LocalOptions.FirstBootCode.end(),
            MasterBootRecordRAW.begin());
}

// ---- File systems ----

TFatVolumeParameters TDiskFormatWorks::VolumeParameters() const {
  const DiskGeometryData& geometry = PhisicalDiskInfo.Geometry;
  const TMBRPartitionData& partition = MasterBootRecordData.Partitions[0];
  TFatVolumeParameters volume;
  volume.FAT32 = IsFAT32Type(FormatFileSystem);
  volume.DriveMiB = TFatLayoutWorks::DriveSizeMiB(PhisicalDiskInfo.TotalLength);
  volume.BytesPerSector = geometry.BytesPerSector;
  volume.SectorsPerTrack = static_cast<uint16_t>(geometry.SectorsPerCylinder);
  volume.Heads = static_cast<uint16_t>(geometry.Heads);
  volume.FirstSector = partition.LBAOfFirstSector;
  volume.PartitionSectors = partition.NumberOfBlockesInPartition;
  // The reserved sector count depends on the FAT type and on how many extended boot sectors the
  // image brings.
  volume.ReservedSectors =
      TFatLayoutWorks::ReservedSectorsChoose(volume.FAT32, LocalOptions.FSBootCodeExtended);
  // Set by ClusterSizeFit in the first pass and reused by the format pass.
  volume.SectorsPerCluster = SectorsPerCluster;
  volume.Identity = VolumeIdentity;
  return volume;
}

void TDiskFormatWorks::ClusterSizeFit(const TVolumeContent& Content) {
  if (!IsFAT16Type(FormatFileSystem) && !IsFAT32Type(FormatFileSystem)) return;
  const std::string drive = "The drive " + DrivePath;
  const TClusterSizeFit fit =
      TFatLayoutWorks::ClusterSizeFit(VolumeParameters(), LocalOptions.FSBootCodeFirst, Content);
  // A FAT16 root folder has a fixed number of entries, so more root entries than that can never
  // fit.
  if (fit.RootFolderFull) {
    throw TDiskFormatTooSmallException(
        drive + ": the image's root folder has " + std::to_string(fit.RootEntries) +
        " entries, a FAT16 root folder holds " + std::to_string(TFatLayoutWorks::FAT16RootEntries));
  }
  // No cluster size leaves room for the image's data.
  if (fit.SectorsPerCluster == 0) {
    throw TDiskFormatTooSmallException(drive + ": the image needs " + std::to_string(fit.NeededBytes) +
                                       " bytes of clusters, the drive's volume would hold " +
                                       std::to_string(fit.FreeBytes));
  }
  // Kept, because VolumeParameters hands it to the format pass.
  SectorsPerCluster = fit.SectorsPerCluster;
}

void TDiskFormatWorks::LogicalDriveFormat() {
  if (!IsFAT16Type(FormatFileSystem) && !IsFAT32Type(FormatFileSystem)) return;
  TFatVolumeParameters volume = VolumeParameters();
  // A volume whose image has no known serial number gets a random one.
  if (!volume.Identity.SerialNumberKnown) volume.NewSerialNumber = std::random_device()();
  // Rounded up to the 2-second steps that FAT times hold.
  volume.MadeAt =
      platform::FileTimeToFatTime(platform::CurrentFileTime(), platform::FatTimeRounding::Up2Seconds);
  const TFatVolumeImage image = TFatLayoutWorks::VolumeImageBuild(volume, LocalOptions.FSBootCodeFirst,
                                                                  LocalOptions.FSBootCodeExtended);
  // Clears the volume up to the image's last cleared sector, then writes each sector image at its
  // own position.
  SectorsErase(LogicalDiskInfo.Handle, false, image.LastClearedSector);
  for (const TFatSectorWrite& write : image.Writes)
    SectorsWrite(LogicalDiskInfo.Handle, *write.Bytes, write.Sector);
}

#include "drive/DiskFormatClass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <string_view>
#include <thread>

#include "drive/BootDataWorks.h"
#include "drive/DiscFreeRequest.h"
#include "drive/DiscFreeRequestTerminal.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/LittleEndian.h"
#include "platform/SystemDisk.h"
#include "platform/Times.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatTimes.h"

namespace {

constexpr uint32_t RetryPromptAfter = 10;
constexpr auto RetryPause = std::chrono::milliseconds(100);
constexpr int64_t TwoGiB = 2147483648LL;
constexpr int64_t EraseChunkSectors = 128;
constexpr int64_t FastClearLastSector = 0x4FFF;
constexpr uint32_t ImageSectorSize = 512;

// The reserved sectors of a new volume unless the source had more.
constexpr uint16_t FAT16ReservedSectors = 1;
constexpr uint16_t FAT16RootEntries = 512;
constexpr uint16_t FAT32ReservedSectors = 32;
constexpr uint8_t NumberOfFATs = 2;
constexpr int64_t FAT12MaxClusters = 4084;
constexpr int64_t FAT16MaxClusters = 65524;
constexpr int64_t FAT32MaxClusters = 0x0FFFFFF5;
constexpr uint32_t LargestSectorsPerCluster = 128;
constexpr int64_t kDirectoryEntryBytes = 32;
constexpr uint8_t kVolumeLabelAttribute = 0x08;

bool IsFAT16Type(uint8_t type) { return type == 0x06 || type == 0x0E; }
bool IsFAT32Type(uint8_t type) { return type == 0x0B || type == 0x0C; }

// x / y to the nearest integer, halves to even.
uint64_t DivideRoundHalfEven(uint64_t x, uint64_t y) {
  uint64_t quotient = x / y;
  const uint64_t twiceRest = (x % y) * 2;
  if (twiceRest > y || (twiceRest == y && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

template <size_t N>
void PutText(std::vector<uint8_t>& buffer, size_t at, const std::array<char, N>& text) {
  std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

template <size_t N>
std::array<char, N> FixedText(std::string_view text) {
  std::array<char, N> field{};
  std::copy_n(text.begin(), std::min(N, text.size()), field.begin());
  return field;
}

// Sector bits 0-5 with cylinder bits 8 and 9 above them, then cylinder bits 0-7; higher bits are lost.
void PutHSCAddress(std::vector<uint8_t>& buffer, size_t at, const TMBRHSCAddressData& address) {
  buffer[at] = address.Head;
  buffer[at + 1] = static_cast<uint8_t>((address.Sector & 0x3F) | ((address.Cylinder >> 2) & 0xC0));
  buffer[at + 2] = static_cast<uint8_t>(address.Cylinder);
}

// The fields both boot sector records share, with the values both file systems give them; each build then
// sets the reserved sectors, root entries and FAT size of its own.
template <typename TBootSectorRecord>
void FillBiosParameterBlock(TBootSectorRecord& r, const DiskGeometryData& geometry,
                            const TMBRPartitionData& partition, uint8_t SectorsPerCluster) {
  r.JumpCode = true;
  r.OEMName = FixedText<8>("KESTROVA");
  r.BytesPerSecotr = static_cast<uint16_t>(geometry.BytesPerSector);
  r.SectorPerClaster = SectorsPerCluster;
  r.NumberOfAllocationTabe = NumberOfFATs;
  r.TotalSecors1 = 0;
  r.MediaDescriptor = 0xF8;
  r.SectorsPerTrack = static_cast<uint16_t>(geometry.SectorsPerCylinder);
  r.NumberOfHead = static_cast<uint16_t>(geometry.Heads);
  r.HiddenSectors = partition.LBAOfFirstSector;
  r.TotalSectors2 = partition.NumberOfBlockesInPartition;
}

// Bytes 3 to 35, laid out alike in the FAT16 and the FAT32 boot sector.
template <typename TBootSectorRecord>
void PutBiosParameterBlock(std::vector<uint8_t>& b, const TBootSectorRecord& r) {
  PutText(b, 3, r.OEMName);
  platform::PutLe16(b.data() + 11, r.BytesPerSecotr);
  b[13] = r.SectorPerClaster;
  platform::PutLe16(b.data() + 14, r.ReserverSectorsCount);
  b[16] = r.NumberOfAllocationTabe;
  platform::PutLe16(b.data() + 17, r.MaximumNumberOfRootEntries);
  platform::PutLe16(b.data() + 19, r.TotalSecors1);
  b[21] = r.MediaDescriptor;
  platform::PutLe16(b.data() + 22, r.SectorsPerFAT);
  platform::PutLe16(b.data() + 24, r.SectorsPerTrack);
  platform::PutLe16(b.data() + 26, r.NumberOfHead);
  platform::PutLe32(b.data() + 28, r.HiddenSectors);
  platform::PutLe32(b.data() + 32, r.TotalSectors2);
}

std::string FileSystemName(bool fat32) { return fat32 ? "FAT32" : "FAT16"; }

}  // namespace

TDiskFormatWorks::TDiskFormatWorks() {
  PhisicalDiskInfo.Handle = platform::RawHandleInvalid;
  LogicalDiskInfo.Handle = platform::RawHandleInvalid;
}

TDiskFormatWorks::~TDiskFormatWorks() { HandleClose(); }

// ---- The whole preparation ----

void TDiskFormatWorks::TargetPrepare(const TTargetPreparation& Target,
                                     const std::function<void()>& BeforeFormat) {
  TargetOptionsSet(Target);
  try {
    PartitionPass(Target);
    if (BeforeFormat) BeforeFormat();
    FormatPass(Target);
  } catch (...) {
    HandleClose();
    throw;
  }
}

void TDiskFormatWorks::TargetOptionsSet(const TTargetPreparation& Target) {
  const TBootCodesExport& codes = Target.BootCodes;
  if (codes.MBRBase.size() < LocalOptions.FirstBootCode.size() ||
      codes.MBRExtended.size() % ImageSectorSize != 0 || codes.PartitionBootCodeFirst.size() < 510 ||
      codes.PartitionBootCodeExtended.size() % ImageSectorSize != 0 ||
      codes.PartitionBootCodeExtended.size() / ImageSectorSize >= UINT16_MAX) {
    throw TDiskFormatRefusedException(
        "The boot data stored in the image is damaged; nothing was written to " + Target.PhysicalDrivePath);
  }
  LogicalDiskInfo.Name = Target.DriveLetter;
  FormatFileSystem = Target.PartitionType;
  LocalOptions.ExtraSectorCnt = static_cast<int64_t>(codes.MBRExtended.size() / ImageSectorSize);
  std::copy_n(codes.MBRBase.begin(), LocalOptions.FirstBootCode.size(), LocalOptions.FirstBootCode.begin());
  LocalOptions.FSBootCodeFirst = codes.PartitionBootCodeFirst;
  LocalOptions.FSBootCodeExtended = codes.PartitionBootCodeExtended;
  MasterBootRecordExtRAW = codes.MBRExtended;
  VolumeIdentity = TBootDataWorks::VolumeIdentityGet(codes.PartitionBootCodeFirst);
  LocalOptions.DriveNamedInQuestion = Target.OneOfSeveral;
}

void TDiskFormatWorks::PartitionPass(const TTargetPreparation& Target) {
  HandleOpen(Target.PhysicalDrivePath);
  DriveLock();
  DriveDataCollect();
  PartitionLayoutBuild();
  PartitionLayoutCheck();
  ClusterSizeFit(Target.Content);
  if (Target.BeforeWrite) Target.BeforeWrite();
  MasterBootRecordNewWrite();
  VolumeDismount();
  DriveUnlock();
  DiskUpdateProperties();
  HandleClose();
}

void TDiskFormatWorks::FormatPass(const TTargetPreparation& Target) {
  HandleOpen(Target.PhysicalDrivePath);
  DriveLock();
  DriveDataCollect();
  LogicalDriveFormat();
  VolumeDismount();
  DriveUnlock();
  HandleClose();
}

// ---- Handles, locking and drive data ----

void TDiskFormatWorks::HandleOpen(const std::string& PhysicalDrivePath) {
  DrivePath = PhysicalDrivePath;
  // Whatever a window or an option chose, the disk the machine runs from is never repartitioned.
  std::string why;
  if (platform::DiskHoldsRunningSystem(PhysicalDrivePath, why)) {
    throw TDiskFormatRefusedException(why + "; it is never repartitioned");
  }
  char letter = LogicalDiskInfo.Name;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const std::string nativePath = std::string("\\??\\") + letter + ":";
  LogicalDiskInfo.Handle = OpenWithRetry(
      [&] { return platform::RawVolumeOpen(PhysicalDrivePath, platform::RawOpenMode::ReadWriteExclusive); },
      [&] { DismountVolume(nativePath); });
  PhisicalDiskInfo.Handle = OpenWithRetry(
      [&] { return platform::RawDiskOpen(PhysicalDrivePath, platform::RawOpenMode::ReadWriteExclusive); },
      {});
}

uint32_t TDiskFormatWorks::OpenWithRetry(const std::function<uint32_t()>& Attempt,
                                         const std::function<void()>& BeforeTenthAttempt) {
  uint32_t attempts = 0;
  std::string reason;
  for (;;) {
    if (attempts == RetryPromptAfter) {
      if (!DiscFreeRequest()) GiveUp(reason);
      attempts = 0;
    }
    if (attempts == RetryPromptAfter - 1 && BeforeTenthAttempt) BeforeTenthAttempt();
    const uint32_t handle = Attempt();
    // An open that succeeded is done; only a busy drive is given time before the next attempt.
    if (handle != platform::RawHandleInvalid) return handle;
    const int error = platform::RawLastError();
    reason = platform::RawLastErrorMessage();
    if (error == EACCES || error == EPERM || error == EROFS) {
      throw TDiskFormatPermissionException("The drive " + DrivePath + " cannot be opened for writing (" +
                                           reason + ")");
    }
    ++attempts;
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
  LockWithRetry(PhisicalDiskInfo.Handle);
  LockWithRetry(LogicalDiskInfo.Handle);
}

void TDiskFormatWorks::LockWithRetry(uint32_t Handle) {
  uint32_t failures = 0;
  std::string reason;
  for (;;) {
    if (failures == RetryPromptAfter) {
      if (!DiscFreeRequest()) GiveUp(reason);
      failures = 0;
    }
    if (platform::RawLock(Handle)) return;
    reason = platform::RawLastErrorMessage();
    std::this_thread::sleep_for(RetryPause);
    ++failures;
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
  if (partition.NumberOfBlockesInPartition == 0) return;
  platform::VolumeTable& table = platform::VolumeTable::Instance();
  platform::VolumeEntry volume;
  if (!table.Find(LogicalDiskInfo.Name, volume) || volume.PartitionNumber == 1 ||
      volume.DiskPath != platform::CanonicalDiskPath(DrivePath)) {
    return;
  }
  const uint64_t sectorSize = PhisicalDiskInfo.Geometry.BytesPerSector;
  table.RegisterVolume(DrivePath, partition.LBAOfFirstSector * sectorSize,
                       partition.NumberOfBlockesInPartition * sectorSize, LogicalDiskInfo.Name);
}

void TDiskFormatWorks::DriveDataCollect() {
  uint32_t number = 0;
  if (!platform::RawDiskNumber(LogicalDiskInfo.Handle, number)) number = 0xFFFFFFFF;
  int64_t length = 0;
  if (!platform::RawLength(PhisicalDiskInfo.Handle, length)) length = -1;
  // A geometry that cannot be read leaves the sector size 0, which SectorSize refuses before any write.
  platform::RawDiskGeometry geometry;
  if (!platform::RawGeometry(LogicalDiskInfo.Handle, geometry)) geometry = platform::RawDiskGeometry{};
  PhisicalDiskInfo.Number = number;
  PhisicalDiskInfo.TotalLength = length;
  PhisicalDiskInfo.Geometry = DiskGeometryFrom(geometry);
}

bool TDiskFormatWorks::DiscFreeRequest() {
  try {
    if (FDiscFreeRequestForm != nullptr) return FDiscFreeRequestForm->ShowModal();
    TDiscFreeRequestTerminal form;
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
  const int64_t position = SectorIndex * SectorSize(Handle);
  size_t written = 0;
  if (!platform::RawSetPosition(Handle, position) ||
      !platform::RawWrite(Handle, Buffer.data(), Buffer.size(), written) || written != Buffer.size()) {
    WriteFailed(Handle, SectorIndex);
  }
}

void TDiskFormatWorks::SectorsErase(uint32_t Handle, bool ReportProgress, int64_t LastSectorIndex) {
  if (LastSectorIndex < 0) return;
  const uint32_t sectorSize = SectorSize(Handle);
  const int64_t total = LastSectorIndex + 1;
  const std::vector<uint8_t> zeros(static_cast<size_t>(EraseChunkSectors * sectorSize), 0);
  if (!platform::RawSetPosition(Handle, 0)) WriteFailed(Handle, 0);
  int64_t erased = 0;
  while (erased < total) {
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
  const int64_t N = B > 0 ? PhisicalDiskInfo.TotalLength / B : 0;
  const int64_t S = LocalOptions.ExtraSectorCnt + 1;
  auto lba = [&](int64_t c, int64_t h, int64_t s) { return (c * H + h) * T + s - 1; };

  uint8_t type = FormatFileSystem;
  if (!IsFAT16Type(type) && !IsFAT32Type(type)) type = 0x0B;
  int64_t endCylinder = C - 1;
  int64_t endHead = H - 1;
  int64_t count = 0;
  if (IsFAT16Type(type) && PhisicalDiskInfo.TotalLength > TwoGiB && B > 0 && H * T > 0) {
    endCylinder = (TwoGiB / B) / (H * T);
    endHead = H;
    count = lba(endCylinder, H, T) - S + 1;
  } else if (type == 0x0C || type == 0x0E) {
    count = N - S;
  } else {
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
  if (LocalOptions.ExtraSectorCnt < 0 ||
      MasterBootRecordExtRAW.size() != static_cast<uint64_t>(LocalOptions.ExtraSectorCnt) * ImageSectorSize) {
    throw TDiskFormatRefusedException("The sectors before the partition do not match their count");
  }
  const TMBRPartitionData& entry = MasterBootRecordData.Partitions[0];
  const int64_t N = PhisicalDiskInfo.TotalLength / geometry.BytesPerSector;
  if (LocalOptions.ExtraSectorCnt + 1 >= N || LocalOptions.ExtraSectorCnt + 1 > UINT32_MAX ||
      entry.NumberOfBlockesInPartition == 0) {
    throw TDiskFormatRefusedException(drive + " is too small for the partition of the image");
  }
  const bool fat16 = IsFAT16Type(FormatFileSystem);
  if (!fat16 && !IsFAT32Type(FormatFileSystem)) return;
  const uint32_t driveMiB = DriveSizeMiB(PhisicalDiskInfo.TotalLength);
  if (SectorsPerClusterChoose(!fat16, entry.NumberOfBlockesInPartition, geometry.BytesPerSector, driveMiB,
                              ReservedSectors()) == 0) {
    throw TDiskFormatRefusedException(
        drive + " (" + std::to_string(driveMiB) + " MiB) cannot hold a valid " + FileSystemName(!fat16) +
        " volume: " +
        (fat16 ? "FAT16 needs 4,085 to 65,524 clusters" : "FAT32 needs at least 65,525 clusters") +
        "; nothing was written to it");
  }
}

void TDiskFormatWorks::MasterBootRecordSerialize() {
  const TMBRPartitionData& entry = MasterBootRecordData.Partitions[0];
  MasterBootRecordRAW[446] = entry.ActivePartitionFlag;
  PutHSCAddress(MasterBootRecordRAW, 447, entry.StartHSCAddress);
  MasterBootRecordRAW[450] = entry.PartitionType;
  PutHSCAddress(MasterBootRecordRAW, 451, entry.EndHSCAddress);
  platform::PutLe32(MasterBootRecordRAW.data() + 454, entry.LBAOfFirstSector);
  platform::PutLe32(MasterBootRecordRAW.data() + 458, entry.NumberOfBlockesInPartition);
  if (MasterBootRecordData.Bootable) {
    MasterBootRecordRAW[510] = 0x55;
    MasterBootRecordRAW[511] = 0xAA;
  }
}

void TDiskFormatWorks::MasterBootRecordCodeLoad() {
  if (MasterBootRecordRAW.size() < 512) MasterBootRecordRAW.resize(512, 0);
  std::copy(LocalOptions.FirstBootCode.begin(), LocalOptions.FirstBootCode.end(),
            MasterBootRecordRAW.begin());
}

// ---- Cluster sizes ----

uint32_t TDiskFormatWorks::DriveSizeMiB(int64_t TotalLength) {
  if (TotalLength <= 0) return 0;
  return static_cast<uint32_t>(DivideRoundHalfEven(static_cast<uint64_t>(TotalLength), 1024 * 1024));
}

uint8_t TDiskFormatWorks::FAT16SectorsPerClusterByTable(uint32_t DriveMiB) {
  if (DriveMiB < 128) return 4;
  if (DriveMiB < 256) return 8;
  if (DriveMiB < 512) return 16;
  if (DriveMiB < 1024) return 32;
  return 64;
}

uint8_t TDiskFormatWorks::FAT32SectorsPerClusterByTable(uint32_t DriveMiB) {
  if (DriveMiB < 512) return 1;
  if (DriveMiB < 8192) return 8;
  if (DriveMiB < 16383) return 16;
  if (DriveMiB < 32767) return 32;
  return 64;
}

uint32_t TDiskFormatWorks::FAT16SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                                  uint32_t BytesPerSector, uint32_t ReservedSectors) {
  if (PartitionSectors < ReservedSectors) return 1;
  const uint64_t entries = (uint64_t(PartitionSectors) - ReservedSectors) / SectorsPerCluster * 2 + 4;
  return static_cast<uint32_t>(entries / BytesPerSector + 1);
}

uint32_t TDiskFormatWorks::FAT32SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                                  uint32_t BytesPerSector, uint32_t ReservedSectors) {
  if (PartitionSectors < ReservedSectors) return 1;
  const uint64_t dividend = (uint64_t(PartitionSectors) - ReservedSectors) * 4;
  const uint64_t divisor = uint64_t(SectorsPerCluster) * BytesPerSector + 4 * NumberOfFATs;
  return static_cast<uint32_t>(DivideRoundHalfEven(dividend, divisor) + 1);
}

int64_t TDiskFormatWorks::ClusterCountCalc(bool FAT32, uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                           uint32_t BytesPerSector, uint32_t ReservedSectors) {
  int64_t dataSectors = 0;
  int64_t fatEntries = 0;
  if (FAT32) {
    const int64_t perFAT =
        FAT32SectorsPerFATCalc(PartitionSectors, SectorsPerCluster, BytesPerSector, ReservedSectors);
    dataSectors = int64_t(PartitionSectors) - ReservedSectors - NumberOfFATs * perFAT;
    fatEntries = perFAT * BytesPerSector / 4;
  } else {
    if (PartitionSectors == 0) return -1;
    const int64_t perFAT =
        FAT16SectorsPerFATCalc(PartitionSectors, SectorsPerCluster, BytesPerSector, ReservedSectors);
    const int64_t rootSectors = (FAT16RootEntries * 32 + BytesPerSector - 1) / BytesPerSector;
    dataSectors = int64_t(PartitionSectors) - ReservedSectors - NumberOfFATs * perFAT - rootSectors;
    fatEntries = perFAT > UINT16_MAX ? 0 : perFAT * BytesPerSector / 2;
  }
  if (dataSectors < int64_t(SectorsPerCluster)) return -1;
  const int64_t clusters = dataSectors / SectorsPerCluster;
  // Entries 0 and 1 are reserved; a table that cannot describe every cluster is no file system.
  return fatEntries >= clusters + 2 ? clusters : -1;
}

// FAT16 holds 4,085 to 65,524 clusters, FAT32 65,525 or more. A volume outside its range gets the next
// cluster size towards it (doubling when there are too many clusters, halving when too few), from 1 to
// 128 sectors; the first size that fits is the nearest one.
uint8_t TDiskFormatWorks::SectorsPerClusterChoose(bool FAT32, uint32_t PartitionSectors,
                                                  uint32_t BytesPerSector, uint32_t DriveMiB,
                                                  uint32_t ReservedSectors) {
  const int64_t lowest = FAT32 ? FAT16MaxClusters + 1 : FAT12MaxClusters + 1;
  const int64_t highest = FAT32 ? FAT32MaxClusters : FAT16MaxClusters;
  uint32_t size = FAT32 ? FAT32SectorsPerClusterByTable(DriveMiB) : FAT16SectorsPerClusterByTable(DriveMiB);
  const int64_t first = ClusterCountCalc(FAT32, PartitionSectors, size, BytesPerSector, ReservedSectors);
  const bool larger = first > highest;
  for (;;) {
    const int64_t clusters = ClusterCountCalc(FAT32, PartitionSectors, size, BytesPerSector, ReservedSectors);
    if (clusters >= lowest && clusters <= highest) return static_cast<uint8_t>(size);
    if (larger ? size >= LargestSectorsPerCluster : size <= 1) return 0;
    size = larger ? size * 2 : size / 2;
  }
}

// ---- File systems ----

int64_t TDiskFormatWorks::ContentClustersCalc(bool FAT32, const TVolumeContent& Content,
                                              int64_t ClusterBytes) {
  auto clustersOf = [ClusterBytes](int64_t bytes) { return (bytes + ClusterBytes - 1) / ClusterBytes; };
  int64_t needed = 0;
  for (int64_t size : Content.FileSizes) needed += clustersOf(size);
  for (int64_t entries : Content.FolderEntries) needed += clustersOf(entries * kDirectoryEntryBytes);
  if (FAT32) needed += std::max<int64_t>(clustersOf(Content.RootEntries * kDirectoryEntryBytes), 1) - 1;
  return needed;
}

// A valid cluster size from 1 to 128 sectors, else 0.
uint8_t TDiskFormatWorks::SourceSectorsPerCluster() const {
  const uint8_t size = LocalOptions.FSBootCodeFirst[13];
  return size != 0 && (size & (size - 1)) == 0 ? size : 0;
}

// The size table leaves room to spare for a volume that grows; a source that was full needs the smaller
// clusters it had, so those are tried before the drive is refused.
void TDiskFormatWorks::ClusterSizeFit(const TVolumeContent& Content) {
  const bool fat32 = IsFAT32Type(FormatFileSystem);
  if (!fat32 && !IsFAT16Type(FormatFileSystem)) return;
  const std::string drive = "The drive " + DrivePath;
  // The volume label takes an entry of the root folder.
  TVolumeContent content = Content;
  if (VolumeIdentity.Labelled()) ++content.RootEntries;
  if (!fat32 && content.RootEntries > FAT16RootEntries) {
    throw TDiskFormatTooSmallException(
        drive + ": the image's root folder has " + std::to_string(content.RootEntries) +
        " entries, a FAT16 root folder holds " + std::to_string(FAT16RootEntries));
  }
  const uint32_t B = PhisicalDiskInfo.Geometry.BytesPerSector;
  const uint32_t P = MasterBootRecordData.Partitions[0].NumberOfBlockesInPartition;
  const uint32_t R = ReservedSectors();
  const uint32_t byTable =
      SectorsPerClusterChoose(fat32, P, B, DriveSizeMiB(PhisicalDiskInfo.TotalLength), R);
  const uint32_t smallest = std::min(byTable, std::max<uint32_t>(SourceSectorsPerCluster(), 1));
  const int64_t lowest = fat32 ? FAT16MaxClusters + 1 : FAT12MaxClusters + 1;
  const int64_t highest = fat32 ? FAT32MaxClusters : FAT16MaxClusters;
  int64_t tableNeeded = -1;
  int64_t tableFree = 0;
  for (uint32_t size = byTable; size >= smallest && size > 0; size /= 2) {
    const int64_t clusters = ClusterCountCalc(fat32, P, size, B, R);
    if (clusters < lowest || clusters > highest) continue;
    // A FAT32 root folder takes its first cluster at once.
    const int64_t free = fat32 ? clusters - 1 : clusters;
    const int64_t needed = ContentClustersCalc(fat32, content, int64_t(size) * B);
    if (needed <= free) {
      SectorsPerCluster = static_cast<uint8_t>(size);
      return;
    }
    if (tableNeeded < 0) {
      tableNeeded = needed * size * B;
      tableFree = free * size * B;
    }
  }
  throw TDiskFormatTooSmallException(drive + ": the image needs " + std::to_string(tableNeeded) +
                                     " bytes of clusters, the drive's volume would hold " +
                                     std::to_string(tableFree));
}

void TDiskFormatWorks::LogicalDriveFormat() {
  if (!IsFAT16Type(FormatFileSystem) && !IsFAT32Type(FormatFileSystem)) return;
  if (IsFAT16Type(FormatFileSystem)) {
    FAT16Format();
  } else {
    FAT32Format();
  }
}

void TDiskFormatWorks::FAT16Format() {
  const uint32_t B = PhisicalDiskInfo.Geometry.BytesPerSector;
  const uint8_t c = SectorsPerCluster;
  const uint32_t P = MasterBootRecordData.Partitions[0].NumberOfBlockesInPartition;
  const uint16_t reserved = ReservedSectors();
  const uint16_t perFAT = static_cast<uint16_t>(FAT16SectorsPerFATCalc(P, c, B, reserved));
  FAT16BootSectorBuild(c, perFAT);
  FileAllocationTableBuild(false, perFAT);
  RootDirectoryBuild(FAT16RootEntries * kDirectoryEntryBytes);

  const uint32_t volume = LogicalDiskInfo.Handle;
  SectorsErase(volume, false, reserved + 2 * int64_t(perFAT) + c - 1);
  SectorsWrite(volume, BootSectorRAW, 0);
  ReservedSectorsWrite();
  SectorsWrite(volume, FileAllocationTableRAW, reserved);
  SectorsWrite(volume, FileAllocationTableRAW, reserved + int64_t(perFAT));
  SectorsWrite(volume, RootDirectoryRAW, reserved + 2 * int64_t(perFAT));
}

void TDiskFormatWorks::FAT32Format() {
  const uint32_t B = PhisicalDiskInfo.Geometry.BytesPerSector;
  const uint8_t c = SectorsPerCluster;
  const uint32_t P = MasterBootRecordData.Partitions[0].NumberOfBlockesInPartition;
  const uint16_t reserved = ReservedSectors();
  const uint32_t perFAT = FAT32SectorsPerFATCalc(P, c, B, reserved);
  FAT32BootSectorBuild(c, perFAT);
  FSInformationSectorBuild();
  FileAllocationTableBuild(true, perFAT);
  RootDirectoryBuild(size_t(c) * B);

  const uint32_t volume = LogicalDiskInfo.Handle;
  SectorsErase(volume, false, reserved + 2 * int64_t(perFAT) + c - 1);
  SectorsWrite(volume, BootSectorRAW, 0);
  ReservedSectorsWrite();
  SectorsWrite(volume, FSInformationSectorRAW, 1);
  SectorsWrite(volume, BootSectorRAW, 6);
  SectorsWrite(volume, FSInformationSectorRAW, 7);
  SectorsWrite(volume, FileAllocationTableRAW, reserved);
  SectorsWrite(volume, FileAllocationTableRAW, reserved + perFAT);
  SectorsWrite(volume, RootDirectoryRAW, reserved + 2 * int64_t(perFAT));
}

// FAT16 keeps the source's reserved sectors, where some loaders keep their next stage; FAT32 keeps its 32
// and more where the source had more.
uint16_t TDiskFormatWorks::ReservedSectors() const {
  const auto stored = static_cast<uint16_t>(LocalOptions.FSBootCodeExtended.size() / ImageSectorSize + 1);
  return IsFAT32Type(FormatFileSystem) ? std::max(FAT32ReservedSectors, stored)
                                       : std::max(FAT16ReservedSectors, stored);
}

// The source's reserved sectors after its boot sector, block i at sector i + 1.
void TDiskFormatWorks::ReservedSectorsWrite() {
  const std::vector<uint8_t>& extended = LocalOptions.FSBootCodeExtended;
  for (size_t block = 0; block < extended.size() / ImageSectorSize; ++block) {
    const auto from = extended.begin() + static_cast<std::ptrdiff_t>(block * ImageSectorSize);
    SectorsWrite(LogicalDiskInfo.Handle, std::vector<uint8_t>(from, from + ImageSectorSize),
                 int64_t(block) + 1);
  }
}

// An empty root folder; the source's volume label, where it had one, is its first entry.
void TDiskFormatWorks::RootDirectoryBuild(size_t Bytes) {
  RootDirectoryRAW.assign(Bytes, 0);
  if (!VolumeIdentity.Labelled()) return;
  std::copy(VolumeIdentity.VolumeLabel.begin(), VolumeIdentity.VolumeLabel.end(), RootDirectoryRAW.begin());
  RootDirectoryRAW[11] = kVolumeLabelAttribute;
  const platform::FatTimeFields now =
      platform::FileTimeToFatTime(platform::CurrentFileTime(), platform::FatTimeRounding::Up2Seconds);
  platform::PutLe16(RootDirectoryRAW.data() + 22, now.Time);
  platform::PutLe16(RootDirectoryRAW.data() + 24, now.Date);
}

void TDiskFormatWorks::FAT16BootSectorBuild(uint8_t ClusterSectors, uint16_t SectorsPerFAT) {
  TFAT16BootSectorRecord& r = FAT16BootSector;
  r = TFAT16BootSectorRecord{};
  FillBiosParameterBlock(r, PhisicalDiskInfo.Geometry, MasterBootRecordData.Partitions[0], ClusterSectors);
  r.ReserverSectorsCount = ReservedSectors();
  r.MaximumNumberOfRootEntries = FAT16RootEntries;
  r.SectorsPerFAT = SectorsPerFAT;
  r.PhisicalDriveNumber = 0x80;
  r.ReservedNT = 0;
  r.ExtendedBootSignature = 0x29;
  // A restored volume keeps the source's identity, which loaders and systems use to find it.
  r.Serialnumber = !VolumeIdentity.SerialNumberKnown;
  r.VolumeLabel = VolumeIdentity.VolumeLabel;
  r.FATType = FixedText<8>("FAT16   ");
  r.Bootable = true;

  std::vector<uint8_t>& b = BootSectorRAW;
  b.assign(512, 0);
  if (r.JumpCode) JumpPut(b, 0x3C);
  PutBiosParameterBlock(b, r);
  b[36] = r.PhisicalDriveNumber;
  b[37] = r.ReservedNT;
  b[38] = r.ExtendedBootSignature;
  SerialPut(b, 39, r.Serialnumber);
  PutText(b, 43, r.VolumeLabel);
  PutText(b, 54, r.FATType);
  const std::vector<uint8_t>& code = LocalOptions.FSBootCodeFirst;
  std::copy(code.begin() + 62, code.begin() + 510, b.begin() + 62);
  if (r.Bootable) b[510] = 0x55, b[511] = 0xAA;
}

void TDiskFormatWorks::FAT32BootSectorBuild(uint8_t ClusterSectors, uint32_t SectorsPerFAT) {
  TFAT32BootSectorRecord& r = FAT32BootSector;
  r = TFAT32BootSectorRecord{};
  FillBiosParameterBlock(r, PhisicalDiskInfo.Geometry, MasterBootRecordData.Partitions[0], ClusterSectors);
  r.ReserverSectorsCount = ReservedSectors();
  r.MaximumNumberOfRootEntries = 0;
  r.SectorsPerFAT = 0;
  r.SectorsPerFAT32 = SectorsPerFAT;
  r.FATFlags = 0;
  r.Version = 0;
  r.ClusterNumberOfRootDirectoryStart = 2;
  r.FSInformationSector = 1;
  r.CopyOfThisBR = 6;
  r.PhisicalDriveNumber = 0x80;
  r.ExtendedBootSignature = 0x29;
  r.SerialNumber = !VolumeIdentity.SerialNumberKnown;
  r.VolumeLabel = VolumeIdentity.VolumeLabel;
  r.FATType = FixedText<8>("FAT32   ");
  r.Bootable = true;

  std::vector<uint8_t>& b = BootSectorRAW;
  b.assign(512, 0);
  if (r.JumpCode) JumpPut(b, 0x58);
  PutBiosParameterBlock(b, r);
  platform::PutLe32(b.data() + 36, r.SectorsPerFAT32);
  platform::PutLe16(b.data() + 40, r.FATFlags);
  platform::PutLe16(b.data() + 42, r.Version);
  platform::PutLe32(b.data() + 44, r.ClusterNumberOfRootDirectoryStart);
  platform::PutLe16(b.data() + 48, r.FSInformationSector);
  platform::PutLe16(b.data() + 50, r.CopyOfThisBR);
  b[64] = static_cast<uint8_t>(r.PhisicalDriveNumber);
  b[66] = r.ExtendedBootSignature;
  SerialPut(b, 67, r.SerialNumber);
  PutText(b, 71, r.VolumeLabel);
  PutText(b, 82, r.FATType);
  const std::vector<uint8_t>& code = LocalOptions.FSBootCodeFirst;
  std::copy(code.begin() + 90, code.begin() + 510, b.begin() + 90);
  if (r.Bootable) b[510] = 0x55, b[511] = 0xAA;
}

// The source's own jump where it has one: its boot code may begin elsewhere than the standard jump leads
// (SYSLINUX's does at byte 90, on FAT16 too).
void TDiskFormatWorks::JumpPut(std::vector<uint8_t>& BootSector, uint8_t StandardTarget) const {
  const std::vector<uint8_t>& source = LocalOptions.FSBootCodeFirst;
  if ((source[0] == 0xEB && source[2] == 0x90) || source[0] == 0xE9) {
    std::copy_n(source.begin(), 3, BootSector.begin());
    return;
  }
  BootSector[0] = 0xEB;
  BootSector[1] = StandardTarget;
  BootSector[2] = 0x90;
}

void TDiskFormatWorks::SerialPut(std::vector<uint8_t>& BootSector, size_t At, bool Random) const {
  if (Random) {
    std::random_device random;
    platform::PutLe32(BootSector.data() + At, random());
  } else {
    platform::PutLe32(BootSector.data() + At, VolumeIdentity.SerialNumber);
  }
}

void TDiskFormatWorks::FSInformationSectorBuild() {
  std::vector<uint8_t>& s = FSInformationSectorRAW;
  s.assign(512, 0);
  platform::PutLe32(s.data(), 0x41615252);
  platform::PutLe32(s.data() + 484, 0x61417272);
  platform::PutLe32(s.data() + 488, 0xFFFFFFFF);
  platform::PutLe32(s.data() + 492, 2);
  s[510] = 0x55;
  s[511] = 0xAA;
}

void TDiskFormatWorks::FileAllocationTableBuild(bool FAT32, uint32_t SectorsPerFAT) {
  std::vector<uint8_t>& t = FileAllocationTableRAW;
  t.assign(size_t(SectorsPerFAT) * PhisicalDiskInfo.Geometry.BytesPerSector, 0);
  if (FAT32) {
    platform::PutLe32(t.data(), 0x0FFFFFF8);
    platform::PutLe32(t.data() + 4, 0x0FFFFFFF);
    platform::PutLe32(t.data() + 8, 0x0FFFFFFF);
  } else {
    platform::PutLe32(t.data(), 0xFFFFFFF8);
  }
}

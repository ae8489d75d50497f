// Preparation of a restore target: opens the USB drive as its physical disk and as its volume, locks it,
// writes a new partition table and master boot record that keep the image's boot code, and formats the
// partition as FAT16 or FAT32 with the source's boot code kept.
//
// A drive that stays busy is retried every 100 ms; after every ten failures the retry prompt asks the
// user, who may give up (TDiskFormatBusyException). A failed write raises TDiskFormatWriteException. A
// drive that cannot take the layout or file system of the image is refused with
// TDiskFormatRefusedException before anything is written to it, and so is a disk that holds the running
// system.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drive/DiskFormatClassHeaders.h"

class TDiscFreeRequestForm;

class TDiskFormatWorks {
 public:
  struct TLocalOptions {
    int64_t ExtraSectorCnt = 0;  // 512-byte sectors in MasterBootRecordExtRAW
    TBuf446Byte FirstBootCode{};
    std::vector<uint8_t> FSBootCodeFirst;
    std::vector<uint8_t> FSBootCodeExtended;
  };

  TDiskFormatWorks();
  // Closes handles the owner left open, so that a failed restore does not keep the drive locked.
  ~TDiskFormatWorks();
  TDiskFormatWorks(const TDiskFormatWorks&) = delete;
  TDiskFormatWorks& operator=(const TDiskFormatWorks&) = delete;

  void HandleOpen(const std::string& PhysicalDrivePath);
  void HandleClose();
  void DriveLock();
  void DriveUnlock();
  void VolumeDismount();
  bool DismountVolume(const std::string& NativePath);
  // Asks the kernel to read the new partition table and keeps the target's drive letter on its volume.
  bool DiskUpdateProperties();
  void DriveDataCollect();
  void SectorsWrite(uint32_t Handle, const std::vector<uint8_t>& Buffer, int64_t SectorIndex);
  void SectorsErase(uint32_t Handle, bool ReportProgress, int64_t LastSectorIndex);
  void PhisicalDriveClearFast();
  void PhisicalDriveClearFull();
  void SectorOnLogocalDriveGetNT(std::array<uint8_t, 512>& Buffer);
  // Asks the user to free the drive: true to try again, false to give up.
  bool DiscFreeRequest();

  void MasterBootRecordNewWrite();
  // The volume that MasterBootRecordNewWrite and LogicalDriveFormat would make of the drive, worked out
  // without writing anything: the cluster size in bytes and the clusters left for folders and files.
  // Refuses a drive as MasterBootRecordNewWrite would.
  void VolumePlan(int64_t& ClusterBytes, int64_t& ClustersFree);
  void MasterBootRecordCodeLoad();
  void LogicalDriveFormat();

  // Drive size in MiB, rounded to the nearest integer, halves to even.
  static uint32_t DriveSizeMiB(int64_t TotalLength);
  static uint8_t FAT16SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint8_t FAT32SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint32_t FAT16SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector);
  static uint32_t FAT32SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector);
  // Data clusters of a volume with these parameters; negative when the file system does not fit at all.
  static int64_t ClusterCountCalc(bool FAT32, uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                  uint32_t BytesPerSector);
  // The cluster size of the size table when it gives a volume the FAT rules accept, else the nearest one
  // that does; 0 when none does.
  static uint8_t SectorsPerClusterChoose(bool FAT32, uint32_t PartitionSectors, uint32_t BytesPerSector,
                                         uint32_t DriveMiB);

  void SetOnEraseActionEvent(TOnEraseActionEvent Handler) { FOnEraseActionEvent = std::move(Handler); }
  // The prompt to use; without one the prompt asks on the terminal, and gives up when there is none.
  void SetDiscFreeRequestForm(TDiscFreeRequestForm* Form) { FDiscFreeRequestForm = Form; }

  TPhisicalDiskInfo PhisicalDiskInfo;
  TLogicalDiskInfo LogicalDiskInfo;
  uint8_t FormatFileSystem = 0;
  TLocalOptions LocalOptions;
  std::vector<uint8_t> MasterBootRecordRAW;
  std::vector<uint8_t> MasterBootRecordExtRAW;
  TMBRDataRecord MasterBootRecordData;
  TFAT16BootSectorRecord FAT16BootSector;
  TFAT32BootSectorRecord FAT32BootSector;
  std::vector<uint8_t> BootSectorRAW;
  std::vector<uint8_t> FileAllocationTableRAW;
  std::vector<uint8_t> RootDirectoryRAW;
  std::vector<uint8_t> FSInformationSectorRAW;

 private:
  uint32_t OpenWithRetry(const std::function<uint32_t()>& Attempt, const std::function<void()>& BeforeTenthAttempt);
  void LockWithRetry(uint32_t Handle);
  [[noreturn]] void GiveUp(const std::string& Reason) const;
  uint32_t SectorSize(uint32_t Handle) const;
  [[noreturn]] void WriteFailed(uint32_t Handle, int64_t SectorIndex) const;

  void VolumeLetterKeep() const;
  void PartitionLayoutBuild();
  void PartitionLayoutCheck() const;
  void MasterBootRecordSerialize();
  uint8_t FormatSectorsPerCluster() const;
  void FAT16Format();
  void FAT32Format();
  void FAT16BootSectorBuild(uint8_t SectorsPerCluster, uint16_t SectorsPerFAT);
  void FAT32BootSectorBuild(uint8_t SectorsPerCluster, uint32_t SectorsPerFAT);
  void FSInformationSectorBuild();
  void FileAllocationTableBuild(bool FAT32, uint32_t SectorsPerFAT);

  TOnEraseActionEvent FOnEraseActionEvent;
  TDiscFreeRequestForm* FDiscFreeRequestForm = nullptr;
  std::string DrivePath;
};

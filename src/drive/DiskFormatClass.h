// Preparation of a restore target: opens the USB drive as its physical disk and as its volume, locks it,
// writes a new partition table and master boot record that keep the image's boot code, and formats the
// partition as FAT16 or FAT32 with the source's boot code kept. TargetPrepare does all of it in one call;
// the device operations stay public for the tools that need one of them alone.
//
// A drive that stays busy is retried every 100 ms; after every ten failures the retry prompt asks the
// user, who may give up (TDiskFormatBusyException). A failed write raises TDiskFormatWriteException. A
// drive that cannot take the layout or file system of the image is refused with
// TDiskFormatRefusedException before anything is written to it, and so is a disk that holds the running
// system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drive/BootDataWorksHeaders.h"
#include "drive/DiskFormatClassHeaders.h"

class TDiscFreeRequestForm;

class TDiskFormatWorks {
 public:
  TDiskFormatWorks();
  // Closes handles left open, so that a failed restore does not keep the drive locked.
  ~TDiskFormatWorks();
  TDiskFormatWorks(const TDiskFormatWorks&) = delete;
  TDiskFormatWorks& operator=(const TDiskFormatWorks&) = delete;

  // Partitions and formats the target from the image's boot data: the partition pass (open, lock, check
  // that the image fits, write the partition table and the sectors before the partition, release), then
  // BeforeFormat, then the format pass (open, lock, format, release). The drive is released on every path.
  void TargetPrepare(const TTargetPreparation& Target, const std::function<void()>& BeforeFormat = {});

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
  // Asks the user to free the drive: true to try again, false to give up.
  bool DiscFreeRequest();

  const TPhisicalDiskInfo& PhisicalDiskInfoGet() const { return PhisicalDiskInfo; }

  // Drive size in MiB, rounded to the nearest integer, halves to even.
  static uint32_t DriveSizeMiB(int64_t TotalLength);
  static uint8_t FAT16SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint8_t FAT32SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint32_t FAT16SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector, uint32_t ReservedSectors);
  static uint32_t FAT32SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector, uint32_t ReservedSectors);
  // Data clusters of a volume with these parameters; negative when the file system does not fit at all.
  static int64_t ClusterCountCalc(bool FAT32, uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                  uint32_t BytesPerSector, uint32_t ReservedSectors);
  // The cluster size of the size table when it gives a volume the FAT rules accept, else the nearest one
  // that does; 0 when none does.
  static uint8_t SectorsPerClusterChoose(bool FAT32, uint32_t PartitionSectors, uint32_t BytesPerSector,
                                         uint32_t DriveMiB, uint32_t ReservedSectors);
  // The clusters the content takes on a volume with clusters of ClusterBytes: its files, its folders and
  // what the root folder needs beyond the first cluster FAT32 gives it.
  static int64_t ContentClustersCalc(bool FAT32, const TVolumeContent& Content, int64_t ClusterBytes);

  void SetOnEraseActionEvent(TOnEraseActionEvent Handler) { FOnEraseActionEvent = std::move(Handler); }
  // The prompt to use; without one the prompt asks on the terminal, and gives up when there is none.
  void SetDiscFreeRequestForm(TDiscFreeRequestForm* Form) { FDiscFreeRequestForm = Form; }

 private:
  struct TLocalOptions {
    int64_t ExtraSectorCnt = 0;  // 512-byte sectors in MasterBootRecordExtRAW
    TBuf446Byte FirstBootCode{};
    std::vector<uint8_t> FSBootCodeFirst;
    std::vector<uint8_t> FSBootCodeExtended;
    bool DriveNamedInQuestion = false;
  };

  void TargetOptionsSet(const TTargetPreparation& Target);
  void PartitionPass(const TTargetPreparation& Target);
  void FormatPass(const TTargetPreparation& Target);
  void HandlesRelease();

  uint32_t OpenWithRetry(const std::function<uint32_t()>& Attempt,
                         const std::function<void()>& BeforeTenthAttempt);
  void LockWithRetry(uint32_t Handle);
  [[noreturn]] void GiveUp(const std::string& Reason) const;
  uint32_t SectorSize(uint32_t Handle) const;
  [[noreturn]] void WriteFailed(uint32_t Handle, int64_t SectorIndex) const;

  void VolumeLetterKeep() const;
  void MasterBootRecordNewWrite();
  void MasterBootRecordCodeLoad();
  void PartitionLayoutBuild();
  void PartitionLayoutCheck() const;
  void MasterBootRecordSerialize();
  // Picks the cluster size for the content: the size table's, or a smaller valid one down to the source's
  // own where the content does not fit otherwise.
  void ClusterSizeFit(const TVolumeContent& Content);
  uint8_t SourceSectorsPerCluster() const;
  void LogicalDriveFormat();
  void FAT16Format();
  void FAT32Format();
  void FAT16BootSectorBuild(uint8_t ClusterSectors, uint16_t SectorsPerFAT);
  void FAT32BootSectorBuild(uint8_t ClusterSectors, uint32_t SectorsPerFAT);
  uint16_t ReservedSectors() const;
  void ReservedSectorsWrite();
  void RootDirectoryBuild(size_t Bytes);
  void JumpPut(std::vector<uint8_t>& BootSector, uint8_t StandardTarget) const;
  // The source's serial number, or a random one where the source had none.
  void SerialPut(std::vector<uint8_t>& BootSector, size_t At, bool Random) const;
  void FSInformationSectorBuild();
  void FileAllocationTableBuild(bool FAT32, uint32_t SectorsPerFAT);

  TPhisicalDiskInfo PhisicalDiskInfo;
  TLogicalDiskInfo LogicalDiskInfo;
  uint8_t FormatFileSystem = 0;
  TLocalOptions LocalOptions;
  std::vector<uint8_t> MasterBootRecordRAW;
  std::vector<uint8_t> MasterBootRecordExtRAW;
  TMBRDataRecord MasterBootRecordData;
  // Chosen by the partition pass, used by the format pass.
  uint8_t SectorsPerCluster = 0;
  TVolumeIdentity VolumeIdentity;
  TFAT16BootSectorRecord FAT16BootSector;
  TFAT32BootSectorRecord FAT32BootSector;
  std::vector<uint8_t> BootSectorRAW;
  std::vector<uint8_t> FileAllocationTableRAW;
  std::vector<uint8_t> RootDirectoryRAW;
  std::vector<uint8_t> FSInformationSectorRAW;
  TOnEraseActionEvent FOnEraseActionEvent;
  TDiscFreeRequestForm* FDiscFreeRequestForm = nullptr;
  std::string DrivePath;
};

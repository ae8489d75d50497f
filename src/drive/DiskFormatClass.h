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
  void HandlesOpen(const std::string& PhysicalDrivePath, platform::RawOpenMode Mode);
  // Measures the drive, lays out its partition and chooses the cluster size, or refuses the drive.
  void DriveFitCheck(const TVolumeContent& Content);
  // Unmounts what the kernel has mounted from the drive, or refuses it while a program uses a mount.
  void MountsRelease();
  // Raises TDiskFormatWriteException when the drive gives back another partition table than was written.
  void PartitionTableReadBack() const;

  // Tries Attempt until it succeeds: every 100 ms, asking the user after every ten failures whether to go
  // on (TDiskFormatBusyException when not). Attempt may raise to stop at once.
  void RetryUntilDone(const std::function<bool()>& Attempt, const std::function<void()>& BeforeTenthAttempt);
  uint32_t OpenWithRetry(const std::function<uint32_t()>& Open,
                         const std::function<void()>& BeforeTenthAttempt);
  [[noreturn]] void GiveUp(const std::string& Reason) const;
  uint32_t SectorSize(uint32_t Handle) const;
  [[noreturn]] void WriteFailed(uint32_t Handle, int64_t SectorIndex) const;

  void VolumeLetterKeep() const;
  void MasterBootRecordNewWrite();
  void MasterBootRecordCodeLoad();
  void PartitionLayoutBuild();
  void PartitionLayoutCheck() const;
  void MasterBootRecordSerialize();
  // The new volume on the partition of the new table, with the cluster size chosen for it.
  TFatVolumeParameters VolumeParameters() const;
  // Chooses the cluster size for the content, or refuses the drive when the content does not fit.
  void ClusterSizeFit(const TVolumeContent& Content);
  void LogicalDriveFormat();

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
  TOnEraseActionEvent FOnEraseActionEvent;
  TDiscFreeRequestForm* FDiscFreeRequestForm = nullptr;
  std::string DrivePath;
};

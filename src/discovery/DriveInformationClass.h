// Finds the physical disks (through the disk-drive query) and the volumes with drive letters, and joins
// every disk with its volumes into one TFullDriveinformation. Disks keep the query's order, volumes come
// in drive-letter order.
#pragma once

#include <cstdint>

#include "discovery/DriveInformationClassHeaders.h"

// The drive lists' filter: every drive, or with USBOnly the USB drives alone.
bool DriveInformationListed(const TDiskDriveData& Disk, bool USBOnly);

class TDriveInformation {
 public:
  TDriveInformation();
  ~TDriveInformation();
  TDriveInformation(const TDriveInformation&) = delete;
  TDriveInformation& operator=(const TDriveInformation&) = delete;

  // Rebuilds the disk list from the disk-drive query, then joins. A failing query raises; the list is
  // then empty.
  void PhysicalDisksCollect();
  // Rebuilds the volume list, then joins.
  void VolumesCollect();
  void PhysicalDisksAndVolumesCollect();

  uint32_t PhysicalDisksCount() const { return LocalVariables.DisksCount; }
  uint32_t VolumesCount() const { return LocalVariables.VolumesCount; }

  // Copies of disk, volume or joined drive number ID (from 0, in list order). False with error code 2 when
  // the list is empty, 1 when ID is not below the count or above 255.
  bool PhysicalDiskByIDGet(uint32_t ID, TDiskDriveData& Data, uint32_t& ErrorCode) const;
  bool VolumeByIDGet(uint32_t ID, TVolumeInformation& Data, uint32_t& ErrorCode) const;
  bool UnitedByIDGet(uint32_t ID, TFullDriveinformation& Data, uint32_t& ErrorCode) const;

  // The rule of the three lookups for a list of Count entries.
  static bool LookupCheck(uint32_t ID, uint32_t Count, uint32_t& ErrorCode);

  void SetOnVolumeFound(TOnVolumeFound Value) { LocalOptions.OnVolumeFound = std::move(Value); }
  void SetOnPhysicalDiskFound(TOnPhysicalDiskFound Value) {
    LocalOptions.OnPhysicalDiskFound = std::move(Value);
  }
  void SetOnUnitedFound(TOnUnitedFound Value) { LocalOptions.OnUnitedFound = std::move(Value); }

 private:
  void DisksFree();
  void VolumesFree();
  void LinksFree(TPhysicalDiskInformationList& Disk);
  void Join();
  TFullDriveinformation United(const TPhysicalDiskInformationList& Disk) const;

  struct TLocalOptions {
    TOnVolumeFound OnVolumeFound;
    TOnPhysicalDiskFound OnPhysicalDiskFound;
    TOnUnitedFound OnUnitedFound;
  } LocalOptions;

  struct TLocalVariables {
    TVolumeInformationList* VolumesFirst = nullptr;
    TVolumeInformationList* VolumesLast = nullptr;
    uint32_t VolumesCount = 0;
    TPhysicalDiskInformationList* DisksFirst = nullptr;
    TPhysicalDiskInformationList* DisksLast = nullptr;
    uint32_t DisksCount = 0;
    // Disks are joined and reported only once the volumes are known.
    bool VolumesCollected = false;
  } LocalVariables;
};

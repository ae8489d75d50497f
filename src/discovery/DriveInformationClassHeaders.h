// Records, callbacks and error codes of drive discovery: the volumes, the disks and the joined record of
// one drive that the windows list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "discovery/WMIDiskDriveInfoHeaders.h"

// Lookup results of TDriveInformation.
constexpr uint32_t kDriveInformationErrorIndexOutOfRange = 1;
constexpr uint32_t kDriveInformationErrorListEmpty = 2;
// Lookups refuse every ID above this one, whatever the count.
constexpr uint32_t kDriveInformationMaxID = 255;

// Volume and device-node facts of a volume.
struct TDOSInformation {
  // The partition's device node (/dev/sdb1), or the image file of a virtual drive.
  std::string DOSDeviceName;
  std::string DeviceName;
  std::string VolumeName;
  uint32_t SerialNumber = 0;
  uint32_t MaximumComponentLength = 0;
  uint32_t FileSystemFlags = 0;
  // "FAT", "FAT32", "NTFS", "exFAT" or empty.
  std::string FileSystemName;
};

struct _STORAGE_DEVICE_NUMBER {
  uint32_t DeviceType = 0;
  uint32_t DeviceNumber = 0;
  uint32_t PartitionNumber = 0;
};

struct _FILE_FS_DEVICE_INFORMATION {
  uint32_t DType = 0;
  uint32_t Characteristics = 0;
};

// Storage facts of the disk that holds a volume.
struct TDeviceIOControlInformation {
  uint8_t DeviceType = 0;
  uint8_t DeviceTypeModifier = 0;
  bool RemovableMedia = false;
  bool CommandQueueing = false;
  std::string VendorIdOffset;
  std::string ProductIdOffset;
  std::string ProductRevisionOffset;
  std::string SerialNumberOffset;
  uint32_t BusType = 0;
  uint32_t RawPropertiesLength = 0;
  bool MediaAreAccessible = false;
  _STORAGE_DEVICE_NUMBER StorageDeviceNumber;
  _FILE_FS_DEVICE_INFORMATION FileFsDeviceInfo;
};

// Device facts of the disk that holds a volume.
struct TDiInfos {
  std::string DevicePath;
  std::string DeviceClass;
  // Equals the PNP device id of the volume's disk.
  std::string DeviceInstanceId;
  std::string FriendlyName;
  std::string PhysicalDeviceObjectName;
  std::string DeviceDescription;
  uint32_t RemovalPolicy = 0;
  std::optional<std::vector<std::string>> ParentsDeviceInstanceID;
  std::optional<std::vector<std::string>> HardwareID;
};

// One volume with a drive letter.
struct TVolumeInformation {
  // "E:\".
  std::string DriveName;
  TDOSInformation DOSInformation;
  TDeviceIOControlInformation DeviceIOControlInformation;
  TDiInfos DiInfos;
};

// One drive as the windows list it: the physical disk and its volumes in drive-letter order.
struct TFullDriveinformation {
  TDiskDriveData PhisicalDrive;
  std::vector<TVolumeInformation> LogicalDriveArray;
};

struct TVolumeInformationList {
  TVolumeInformation Data;
  TVolumeInformationList* Next = nullptr;
};

struct TLogicalLink {
  TVolumeInformationList* Link = nullptr;
  TLogicalLink* Next = nullptr;
};

struct TPhysicalDiskInformationList {
  TDiskDriveData Data;
  TLogicalLink* LinksFirst = nullptr;
  TLogicalLink* LinksLast = nullptr;
  uint32_t LinksCount = 0;
  TPhysicalDiskInformationList* Next = nullptr;
};

using TOnVolumeFound = std::function<void(const TVolumeInformationList& Volume)>;
using TOnPhysicalDiskFound = std::function<void(const TDiskDriveData& Disk)>;
using TOnUnitedFound = std::function<void(const TFullDriveinformation& Drive)>;

// The record of one physical disk as the disk-drive query reports it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Times.h"

struct TDiskDriveData {
  int32_t FAvailability = 0;
  std::string FAvailabilityAsString;
  uint32_t FBytesPerSector = 0;
  int32_t FCapabilitiesCount = 0;
  std::string FCapabilitiesAsString;
  int32_t FCapabilityDescriptionsCount = 0;
  std::string FCapabilityDescriptionsAsString;
  std::string FCaption;
  std::string FCompressionMethod;
  uint32_t FConfigManagerErrorCode = 0;
  bool FConfigManagerUserConfig = false;
  std::string FCreationClassName;
  int64_t FDefaultBlockSize = 0;
  std::string FDescription;
  // The path the raw-disk layer opens: a block device or the image file of a virtual drive.
  std::string FDeviceID;
  bool FErrorCleared = false;
  std::string FErrorDescription;
  std::string FErrorMethodology;
  std::string FFirmwareRevision;
  uint32_t FIndex = 0;
  platform::TDateTime FInstallDate = 0;
  // "USB" marks a disk that the USB-only lists keep.
  std::string FInterfaceType;
  uint32_t FLastErrorCode = 0;
  std::string FManufacturer;
  int64_t FMaxBlockSize = 0;
  int64_t FMaxMediaSize = 0;
  bool FMediaLoaded = false;
  std::string FMediaType;
  int64_t FMinBlockSize = 0;
  std::string FModel;
  std::string FName;
  bool FNeedsCleaning = false;
  uint32_t FNumberOfMediaSupported = 0;
  uint32_t FPartitions = 0;
  // Joins the disk with its volumes (their DiInfos.DeviceInstanceId).
  std::string FPNPDeviceID;
  int32_t FPowerManagementCapabilitiesCount = 0;
  std::string FPowerManagementCapabilitiesAsString;
  bool FPowerManagementSupported = false;
  uint32_t FSCSIBus = 0;
  int32_t FSCSILogicalUnit = 0;
  int32_t FSCSIPort = 0;
  int32_t FSCSITargetId = 0;
  uint32_t FSectorsPerTrack = 0;
  std::string FSerialNumber;
  uint32_t FSignature = 0;
  int64_t FSize = 0;
  std::string FStatus;
  int32_t FStatusInfo = 0;
  std::string FSystemCreationClassName;
  std::string FSystemName;
  int64_t FTotalCylinders = 0;
  uint32_t FTotalHeads = 0;
  int64_t FTotalSectors = 0;
  int64_t FTotalTracks = 0;
  uint32_t FTracksPerCylinder = 0;
};

/*
 * Fills one TDiskDriveData record from the disk-drive query's current instance. TWMIBase calls the
 * override here each time an instance is selected. Each field is read by name from the instance
 * text with the Property helper that matches its type.
 */
#include "discovery/WMIDiskDriveInfo.h"

// The instance's own data only; the query's texts stay for the next instance.
void TDiskDriveInfo::DataClear() { FDiskDriveData = TDiskDriveData(); }

void TDiskDriveInfo::DataLoad() {
  // The base DataLoad calls DataClear virtually, which resets the record here and keeps the
  // query's texts. Fields that no line below sets, such as the AsString and Count fields,
  // therefore stay at their defaults.
  TWMIBase::DataLoad();
  TDiskDriveData& d = FDiskDriveData;
  // Missing properties come back as 0, and texts that are not numbers come back as 666. The casts
  // below keep the low bits of that value for the narrower fields.
  const auto integer = [this](const char* Name) { return PropertyInteger(Name); };
  d.FAvailability = static_cast<int32_t>(integer("Availability"));
  d.FBytesPerSector = static_cast<uint32_t>(integer("BytesPerSector"));
  d.FCapabilitiesAsString = PropertyText("Capabilities");
  d.FCapabilityDescriptionsAsString = PropertyText("CapabilityDescriptions");
  d.FCaption = PropertyText("Caption");
  d.FCompressionMethod = PropertyText("CompressionMethod");
  d.FConfigManagerErrorCode = static_cast<uint32_t>(integer("ConfigManagerErrorCode"));
  // PropertyBoolean throws on text that is not a Boolean. The load then stops here, so the fields
  // above are filled and the fields below keep the reset values.
  d.FConfigManagerUserConfig = PropertyBoolean("ConfigManagerUserConfig");
  d.FCreationClassName = PropertyText("CreationClassName");
  d.FDefaultBlockSize = integer("DefaultBlockSize");
  d.FDescription = PropertyText("Description");
  // Doubled backslashes in the reported text are made single, so the path can be opened as it
  // stands.
  d.FDeviceID = PropertyUnescaped("DeviceID");
  d.FErrorCleared = PropertyBoolean("ErrorCleared");
  d.FErrorDescription = PropertyText("ErrorDescription");
  d.FErrorMethodology = PropertyText("ErrorMethodology");
  d.FFirmwareRevision = PropertyText("FirmwareRevision");
  d.FIndex = static_cast<uint32_t>(integer("Index"));
  // Missing dates give 0, and malformed ones throw like the Boolean reads.
  d.FInstallDate = PropertyDate("InstallDate");
  d.FInterfaceType = PropertyText("InterfaceType");
  d.FLastErrorCode = static_cast<uint32_t>(integer("LastErrorCode"));
  d.FManufacturer = PropertyText("Manufacturer");
  d.FMaxBlockSize = integer("MaxBlockSize");
  d.FMaxMediaSize = integer("MaxMediaSize");
  d.FMediaLoaded = PropertyBoolean("MediaLoaded");
  d.FMediaType = PropertyText("MediaType");
  d.FMinBlockSize = integer("MinBlockSize");
  d.FModel = PropertyText("Model");
  d.FName = PropertyText("Name");
  d.FNeedsCleaning = PropertyBoolean("NeedsCleaning");
  d.FNumberOfMediaSupported = static_cast<uint32_t>(integer("NumberOfMediaSupported"));
  d.FPartitions = static_cast<uint32_t>(integer("Partitions"));
  // Unescaped like DeviceID, so it can be compared with the volumes' device instance ids.
  d.FPNPDeviceID = PropertyUnescaped("PNPDeviceID");
  d.FPowerManagementCapabilitiesAsString = PropertyText("PowerManagementCapabilities");
  d.FPowerManagementSupported = PropertyBoolean("PowerManagementSupported");
  d.FSCSIBus = static_cast<uint32_t>(integer("SCSIBus"));
  d.FSCSILogicalUnit = static_cast<int32_t>(integer("SCSILogicalUnit"));
  d.FSCSIPort = static_cast<int32_t>(integer("SCSIPort"));
  d.FSCSITargetId = static_cast<int32_t>(integer("SCSITargetId"));
  d.FSectorsPerTrack = static_cast<uint32_t>(integer("SectorsPerTrack"));
  d.FSerialNumber = PropertyText("SerialNumber");
  d.FSignature = static_cast<uint32_t>(integer("Signature"));
  // Kept in 64 bits, because disk sizes pass the 32-bit range.
  d.FSize = integer("Size");
  d.FStatus = PropertyText("Status");
  d.FStatusInfo = static_cast<int32_t>(integer("StatusInfo"));
  d.FSystemCreationClassName = PropertyText("SystemCreationClassName");
  d.FSystemName = PropertyText("SystemName");
  d.FTotalCylinders = integer("TotalCylinders");
  d.FTotalHeads = static_cast<uint32_t>(integer("TotalHeads"));
  d.FTotalSectors = integer("TotalSectors");
  d.FTotalTracks = integer("TotalTracks");
  d.FTracksPerCylinder = static_cast<uint32_t>(integer("TracksPerCylinder"));
}

// Records and exceptions of the drive preparation: the target disk and volume, the new partition layout and
// the boot sector parameters of the two file systems.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/RawDisk.h"

// The 24-byte DISK_GEOMETRY layout.
struct DiskGeometryData {
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;
  uint32_t Heads = 0;
  uint32_t SectorsPerCylinder = 0;  // holds sectors per track
  uint32_t BytesPerSector = 0;
};
static_assert(sizeof(DiskGeometryData) == 24);

// The geometry as the raw disk layer reports it; its tracks per cylinder are the heads.
inline DiskGeometryData DiskGeometryFrom(const platform::RawDiskGeometry& Geometry) {
  return {Geometry.Cylinders, Geometry.MediaType, Geometry.TracksPerCylinder, Geometry.SectorsPerTrack,
          Geometry.BytesPerSector};
}

struct TPhisicalDiskInfo {
  uint32_t Number = 0;
  int64_t TotalLength = 0;
  DiskGeometryData Geometry;
  uint32_t Handle = platform::RawHandleInvalid;
};

struct TLogicalDiskInfo {
  char Name = 0;  // drive letter of the target volume
  uint32_t Handle = platform::RawHandleInvalid;
};

using TOnEraseActionEvent =
    std::function<void(uint32_t NumberOfErasedSectors, uint32_t NumberOfSectorsTotal)>;

using TBuf446Byte = std::array<uint8_t, 446>;

struct TMBRHSCAddressData {
  uint8_t Head = 0;
  uint8_t Sector = 0;
  uint32_t Cylinder = 0;
};

struct TMBRPartitionData {
  uint8_t ActivePartitionFlag = 0;
  TMBRHSCAddressData StartHSCAddress;
  uint8_t PartitionType = 0;
  TMBRHSCAddressData EndHSCAddress;
  uint32_t LBAOfFirstSector = 0;
  uint32_t NumberOfBlockesInPartition = 0;
};

struct TMBRDataRecord {
  bool DiskSignature = false;
  uint16_t Nulls = 0;
  std::array<TMBRPartitionData, 4> Partitions{};
  bool Bootable = false;
};

struct TFAT16BootSectorRecord {
  bool JumpCode = false;
  std::array<char, 8> OEMName{};
  uint16_t BytesPerSecotr = 0;
  uint8_t SectorPerClaster = 0;
  uint16_t ReserverSectorsCount = 0;
  uint8_t NumberOfAllocationTabe = 0;
  uint16_t MaximumNumberOfRootEntries = 0;
  uint16_t TotalSecors1 = 0;
  uint8_t MediaDescriptor = 0;
  uint16_t SectorsPerFAT = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t NumberOfHead = 0;
  uint32_t HiddenSectors = 0;
  uint32_t TotalSectors2 = 0;
  uint8_t PhisicalDriveNumber = 0;
  uint8_t ReservedNT = 0;
  uint8_t ExtendedBootSignature = 0;
  bool Serialnumber = false;
  std::array<char, 11> VolumeLabel{};
  std::array<char, 8> FATType{};
  bool Bootable = false;
};

struct TFAT32BootSectorRecord {
  bool JumpCode = false;
  std::array<char, 8> OEMName{};
  uint16_t BytesPerSecotr = 0;
  uint8_t SectorPerClaster = 0;
  uint16_t ReserverSectorsCount = 0;
  uint8_t NumberOfAllocationTabe = 0;
  uint16_t MaximumNumberOfRootEntries = 0;
  uint16_t TotalSecors1 = 0;
  uint8_t MediaDescriptor = 0;
  uint16_t SectorsPerFAT = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t NumberOfHead = 0;
  uint32_t HiddenSectors = 0;
  uint32_t TotalSectors2 = 0;
  uint32_t SectorsPerFAT32 = 0;
  uint16_t FATFlags = 0;
  uint16_t Version = 0;
  uint32_t ClusterNumberOfRootDirectoryStart = 0;
  uint16_t FSInformationSector = 0;
  uint16_t CopyOfThisBR = 0;
  bool Reserverd1 = false;
  uint32_t PhisicalDriveNumber = 0;
  bool Reserverd2 = false;
  uint8_t ExtendedBootSignature = 0;
  bool SerialNumber = false;
  std::array<char, 11> VolumeLabel{};
  std::array<char, 8> FATType{};
  bool Bootable = false;
};

// The boot data of a source drive as an image stores it: the master boot record, the sectors between it
// and the first partition, the partition's boot sector and its further reserved sectors.
struct TBootCodesExport {
  std::vector<uint8_t> MBRBase;
  std::vector<uint8_t> MBRExtended;
  std::vector<uint8_t> PartitionBootCodeFirst;
  std::vector<uint8_t> PartitionBootCodeExtended;
};

// What the folders and files of an image take of a volume, so that a target is refused before it is
// touched when they cannot fit.
struct TVolumeContent {
  std::vector<int64_t> FileSizes;  // one for every file path
  std::vector<int64_t>
      FolderEntries;        // directory entries of every folder below the root, "." and ".." included
  int64_t RootEntries = 0;  // directory entries of the root folder
};

// A restore target and what is to become of it: the image's partition type, boot data and content.
struct TTargetPreparation {
  std::string PhysicalDrivePath;
  char DriveLetter = 0;
  uint8_t PartitionType = 0;
  TBootCodesExport BootCodes;
  TVolumeContent Content;
  // Called once the drive is open and locked and the image is known to fit, before anything is written to
  // it; what it raises ends the preparation with the drive untouched.
  std::function<void()> BeforeWrite;
  // One of several drives restored at once: the busy-drive question on the terminal names it.
  bool OneOfSeveral = false;
};

// The failures of the drive preparation; each message names the drive.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatException, platform::Exception);
// The target drive could not be opened or locked and the user gave up waiting for it.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatBusyException, TDiskFormatException);
// The user may not open the target drive for writing; waiting would not change that, so nothing is retried.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatPermissionException, TDiskFormatException);
// Sectors could not be written to the target drive.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatWriteException, TDiskFormatException);
// The target drive cannot take the partition or file system that the image asks for; raised before
// anything is written.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatRefusedException, TDiskFormatException);
// The image's folders and files would not fit on the volume the drive can hold; raised before anything is
// written.
VELLORAN_DECLARE_EXCEPTION(TDiskFormatTooSmallException, TDiskFormatRefusedException);

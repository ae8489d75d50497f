// Records and exceptions of the drive preparation: the target disk and volume, the new partition layout and
// what the image brings to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drive/FatLayoutWorksHeaders.h"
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

// The boot data of a source drive as an image stores it: the master boot record, the sectors between it
// and the first partition, the partition's boot sector and its further reserved sectors.
struct TBootCodesExport {
  std::vector<uint8_t> MBRBase;
  std::vector<uint8_t> MBRExtended;
  std::vector<uint8_t> PartitionBootCodeFirst;
  std::vector<uint8_t> PartitionBootCodeExtended;
};

// A restore target and what is to become of it: the image's partition type, boot data and content.
struct TTargetPreparation {
  std::string PhysicalDrivePath;
  char DriveLetter = 0;
  uint8_t PartitionType = 0;
  TBootCodesExport BootCodes;
  TVolumeContent Content;
  // Called once the image is known to fit the drive, before anything of it is unmounted, and once the drive
  // is open and locked as well, before anything is written to it; what they raise ends the preparation with
  // the drive untouched.
  std::function<void()> BeforeUnmount;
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

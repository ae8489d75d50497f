// Records of the partitioning collection: the decoded partition table of the source drive and the four
// byte arrays of its boot data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drive/DiskFormatClassHeaders.h"
#include "platform/Exceptions.h"

using TDiskGeometryData = DiskGeometryData;

struct THSCAddressData {
  uint8_t Head = 0;
  uint8_t Sector = 0;
  uint16_t Cylinder = 0;
};

struct TPrimaryPartitionData {
  uint8_t ActivePartitionFlag = 0;
  THSCAddressData StartHSCAddress;
  uint8_t PartitionType = 0;
  THSCAddressData EndHSCAddress;
  uint32_t LBAOfFirstSector = 0;
  uint32_t NumberOfBlockesInPartition = 0;
};

using TPartitionTable = std::array<TPrimaryPartitionData, 4>;

// The codes the operations of the partitioning collection leave in ErrorCode.
struct TMBRCollectionErrorCode {
  static constexpr uint32_t OK = 0;
  // The boot data could not be read or is not usable (BackupMBR, BackupFSBC).
  static constexpr uint32_t ReadFailed = 1;
  // The data could not be written when the collection was closed.
  static constexpr uint32_t CloseWriteFailed = 1;
  // CollectionOpen's failed data-header check: the codes of TFileDataHeaderCheckOptionsReturnCode (2 to 7).
  static constexpr uint32_t DataHeaderFirst = 2;
};

// A sector of the boot data (master boot record, the sectors before the partition, the partition's boot
// sectors) could not be read; an image without it would not boot like the drive.
VELLORAN_DECLARE_EXCEPTION(TBootDataReadException, platform::Exception);

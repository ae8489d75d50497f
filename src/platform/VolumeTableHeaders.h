// The record of one volume of the volume table.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct VolumeEntry {
  char Letter = 0;
  // A disk image file or a block device.
  std::string DiskPath;
  // 1 to 4: a primary partition of the disk's partition table, whose bounds are read again after a
  // dismount; 0: a region given directly (or a disk without a partition table).
  uint32_t PartitionNumber = 0;
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

}  // namespace platform

// A volume of a disk as its partition table (or its boot sector) describes it.
struct VolumeRegion {
  // 1 to 4: a primary partition; 0: the whole disk is a volume without a partition table.
  uint32_t Number = 0;
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

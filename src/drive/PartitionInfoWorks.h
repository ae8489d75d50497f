// What a user may know a partition by beyond its bytes: the name of its type and the label of the volume it
// holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPartitionInfoWorks {
 public:
  // "0x83 (Linux)".
  static std::string TypeText(uint8_t PartitionType);
  // The label of a FAT or ext2/3/4 volume from its first 1,536 bytes; empty for other kinds or none.
  static std::string VolumeLabel(const std::vector<uint8_t>& Start);
  // The label of the volume that begins at FirstSector of the disk; empty when it cannot be read.
  static std::string VolumeLabelRead(const std::string& Disk, uint64_t FirstSector);
};

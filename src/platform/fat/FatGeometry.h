// The layout of a FAT16 or FAT32 volume as its boot sector describes it, checked before anything else
// of the volume is trusted.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class FatType : uint8_t { Fat16, Fat32 };

struct FatGeometry {
  FatType Type = FatType::Fat16;
  uint32_t BytesPerSector = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t ClusterSize = 0;
  uint32_t ReservedSectors = 0;
  uint32_t FatCount = 0;
  uint32_t SectorsPerFat = 0;
  uint32_t RootEntryCount = 0;  // FAT16's fixed root folder
  uint64_t TotalSectors = 0;
  uint32_t ClusterCount = 0;  // data clusters, numbered 2 .. ClusterCount + 1
  uint32_t RootCluster = 0;   // FAT32
  uint32_t FsInfoSector = 0;  // FAT32; 0 when there is none

  uint64_t FatOffset(uint32_t copy) const {
    return (static_cast<uint64_t>(ReservedSectors) + static_cast<uint64_t>(copy) * SectorsPerFat) *
           BytesPerSector;
  }
  uint64_t FatBytes() const { return static_cast<uint64_t>(SectorsPerFat) * BytesPerSector; }
  uint64_t RootOffset() const { return FatOffset(FatCount); }
  uint64_t DataOffset() const {
    return RootOffset() + RootDirectorySectors() * static_cast<uint64_t>(BytesPerSector);
  }
  uint32_t RootDirectorySectors() const {
    return (RootEntryCount * 32 + BytesPerSector - 1) / BytesPerSector;
  }
  uint64_t ClusterOffset(uint32_t cluster) const {
    return DataOffset() + static_cast<uint64_t>(cluster - 2) * ClusterSize;
  }
  uint32_t MaxCluster() const { return ClusterCount + 1; }
};

// Reads the geometry from the first 512 bytes of a volume of regionLength bytes. Raises EVolumeDamaged
// for a boot sector that does not describe a FAT volume inside the region, EFOpenError for FAT12.
FatGeometry ParseFatBootSector(const uint8_t* sector, uint64_t regionLength, const std::string& where);

}  // namespace platform

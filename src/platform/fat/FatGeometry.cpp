/*
 * Checks a FAT boot sector field by field and builds the FatGeometry that every later read of the
 * volume relies on. The fields are read little-endian at their fixed offsets. Each bad value
 * raises EVolumeDamaged naming the field, and FAT12 is refused with EFOpenError. The type follows
 * from the data cluster count.
 */
#include "platform/fat/FatGeometry.h"

#include "platform/FileApiHeaders.h"
#include "platform/LittleEndian.h"

namespace platform {
namespace {

// Zero is excluded, since 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

FatGeometry ParseFatBootSector(const uint8_t* s, uint64_t regionLength, const std::string& where) {
  const auto damaged = [&](const std::string& reason) {
    return EVolumeDamaged("The volume " + where + " has a bad boot sector: " + reason);
  };
  if (s[510] != 0x55 || s[511] != 0xAA) throw damaged("no boot signature");
  if (s[0] != 0xEB && s[0] != 0xE9) throw damaged("no jump instruction");
  FatGeometry g;
  g.BytesPerSector = Le16(s + 11);
  g.SectorsPerCluster = s[13];
  g.ReservedSectors = Le16(s + 14);
  g.FatCount = s[16];
  g.RootEntryCount = Le16(s + 17);
  // The 16-bit counts are used when non-zero; otherwise the 32-bit fields at offsets 32 and 36
  // hold them.
  g.TotalSectors = Le16(s + 19) != 0 ? Le16(s + 19) : Le32(s + 32);
  g.SectorsPerFat = Le16(s + 22) != 0 ? Le16(s + 22) : Le32(s + 36);
  if (!IsPowerOfTwo(g.BytesPerSector) || g.BytesPerSector < 512 || g.BytesPerSector > 4096) {
    throw damaged("bytes per sector " + std::to_string(g.BytesPerSector));
  }
  if (!IsPowerOfTwo(g.SectorsPerCluster))
    throw damaged("sectors per cluster " + std::to_string(g.SectorsPerCluster));
  // Both factors are powers of two, so the size is as well. For example, 512 bytes times 64
  // sectors gives 32768, well under the 256 KiB limit.
  g.ClusterSize = g.BytesPerSector * g.SectorsPerCluster;
  if (g.ClusterSize > 256 * 1024) throw damaged("cluster size " + std::to_string(g.ClusterSize));
  if (g.ReservedSectors == 0) throw damaged("no reserved sectors");
  if (g.FatCount == 0 || g.FatCount > 2) throw damaged("FAT count " + std::to_string(g.FatCount));
  if (g.TotalSectors == 0 || g.SectorsPerFat == 0) throw damaged("zero sizes");
  // The reserved sectors, all FAT copies and FAT16's fixed root come before cluster 2.
  const uint64_t metaSectors = g.DataOffset() / g.BytesPerSector;
  if (metaSectors >= g.TotalSectors) throw damaged("no room for data");
  const uint64_t clusters = (g.TotalSectors - metaSectors) / g.SectorsPerCluster;
  // The cluster count alone decides the type: below 4085 is FAT12, below 65525 FAT16, otherwise
  // FAT32.
  if (clusters < 4085) {
    throw EFOpenError("The volume " + where + " is FAT12, which is not supported (only FAT16 and FAT32)");
  }
  if (clusters > 0x0FFFFFF5) throw damaged("too many clusters");
  g.ClusterCount = static_cast<uint32_t>(clusters);
  g.Type = clusters < 65525 ? FatType::Fat16 : FatType::Fat32;
  const uint64_t entryBytes = g.Type == FatType::Fat16 ? 2 : 4;
  // The FAT needs one entry per data cluster plus two for clusters 0 and 1. For example, 60000
  // FAT16 clusters need 120004 bytes.
  if (g.FatBytes() < (static_cast<uint64_t>(g.ClusterCount) + 2) * entryBytes)
    throw damaged("the FAT is too small");
  if (g.Type == FatType::Fat16) {
    if (g.RootEntryCount == 0) throw damaged("FAT16 without a root folder");
  } else {
    if (g.RootEntryCount != 0) throw damaged("FAT32 with a fixed root folder");
    g.RootCluster = Le32(s + 44);
    if (g.RootCluster < 2 || g.RootCluster > g.MaxCluster()) throw damaged("root cluster out of range");
    const uint32_t fsInfo = Le16(s + 48);
    // An FSInfo sector is kept only when it lies inside the reserved area; otherwise 0 means there
    // is none.
    g.FsInfoSector = fsInfo != 0 && fsInfo < g.ReservedSectors ? fsInfo : 0;
  }
  // Checked last so that a volume described sensibly but cut short gets its own message, with both
  // byte counts.
  if (g.TotalSectors * g.BytesPerSector > regionLength) {
    throw EVolumeDamaged("The volume " + where + " is truncated: it needs " +
                         std::to_string(g.TotalSectors * g.BytesPerSector) + " bytes, the disk holds " +
                         std::to_string(regionLength));
  }
  return g;
}

}  // namespace platform

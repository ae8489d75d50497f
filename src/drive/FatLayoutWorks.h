// The layout of a new FAT16 or FAT32 volume, worked out without touching a drive: the cluster size for the
// drive and the content, the size of the tables, and the sectors of the empty volume (boot sectors with the
// source's boot code and jump, FS information sector, tables, root folder, the source's reserved sectors).
// Its results go by the parameters alone, so one drive may be laid out as several volumes.
#pragma once

#include <cstdint>
#include <vector>

#include "drive/FatLayoutWorksHeaders.h"

class TFatLayoutWorks {
 public:
  // The fixed root folder of FAT16.
  static constexpr uint16_t FAT16RootEntries = 512;

  // Drive size in MiB, rounded to the nearest integer, halves to even.
  static uint32_t DriveSizeMiB(int64_t TotalLength);
  static uint8_t FAT16SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint8_t FAT32SectorsPerClusterByTable(uint32_t DriveMiB);
  static uint32_t FAT16SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector, uint32_t ReservedSectors);
  static uint32_t FAT32SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                         uint32_t BytesPerSector, uint32_t ReservedSectors);
  // Data clusters of a volume with these parameters; negative when the file system does not fit at all.
  static int64_t ClusterCountCalc(bool FAT32, uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                  uint32_t BytesPerSector, uint32_t ReservedSectors);
  // The cluster size of the size table when it gives a volume the FAT rules accept, else the nearest one
  // that does; 0 when none does.
  static uint8_t SectorsPerClusterChoose(bool FAT32, uint32_t PartitionSectors, uint32_t BytesPerSector,
                                         uint32_t DriveMiB, uint32_t ReservedSectors);
  // The clusters the content takes on a volume with clusters of ClusterBytes: its files, its folders and
  // what the root folder needs beyond the first cluster FAT32 gives it.
  static int64_t ContentClustersCalc(bool FAT32, const TVolumeContent& Content, int64_t ClusterBytes);
  // The size table's cluster size, or a smaller valid one down to the source's own where the content
  // does not fit otherwise. The cluster size of Volume is not read.
  static TClusterSizeFit ClusterSizeFit(const TFatVolumeParameters& Volume,
                                        const std::vector<uint8_t>& SourceBootSector,
                                        const TVolumeContent& Content);
  // The reserved sectors of a new volume: the source's boot sector and the further reserved sectors the
  // image keeps (in 512-byte sectors), at least 1 for FAT16 and 32 for FAT32.
  static uint16_t ReservedSectorsChoose(bool FAT32, const std::vector<uint8_t>& SourceReservedSectors);
  // The empty volume, keeping the boot code of the source's boot sector (at least 510 bytes) and the
  // source's further reserved sectors (whole 512-byte sectors).
  static TFatVolumeImage VolumeImageBuild(const TFatVolumeParameters& Volume,
                                          const std::vector<uint8_t>& SourceBootSector,
                                          const std::vector<uint8_t>& SourceReservedSectors);
};

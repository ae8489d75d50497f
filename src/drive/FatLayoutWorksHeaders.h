// Records of the layout of a new FAT16 or FAT32 volume: its parameters, the content it must hold, the boot
// sector parameters of the two file systems, and the sectors that make the empty volume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "drive/BootDataWorksHeaders.h"
#include "platform/fat/FatTimes.h"

// What the folders and files of an image take of a volume, so that a target is refused before it is
// touched when they cannot fit.
struct TVolumeContent {
  std::vector<int64_t> FileSizes;  // one for every file path
  std::vector<int64_t>
      FolderEntries;        // directory entries of every folder below the root, "." and ".." included
  int64_t RootEntries = 0;  // directory entries of the root folder
};

// One new volume in its partition. Sector numbers of the layout count from the partition's first sector.
struct TFatVolumeParameters {
  bool FAT32 = false;
  uint32_t DriveMiB = 0;  // of the whole drive, which the cluster size table goes by
  uint32_t BytesPerSector = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t Heads = 0;
  uint32_t FirstSector = 0;  // the partition's first sector on the drive: the hidden sectors
  uint32_t PartitionSectors = 0;
  uint16_t ReservedSectors = 0;
  uint8_t SectorsPerCluster = 0;
  // The source's label and serial number; a source without a serial number gets NewSerialNumber.
  TVolumeIdentity Identity;
  uint32_t NewSerialNumber = 0;
  // When the volume is made: the time of the label's root folder entry.
  platform::FatTimeFields MadeAt;
};

// The cluster size a volume gets for its content, or why the content does not fit.
struct TClusterSizeFit {
  uint8_t SectorsPerCluster = 0;  // 0 when the content does not fit
  bool RootFolderFull = false;    // a FAT16 root folder, fixed in size, cannot take the root's entries
  int64_t RootEntries = 0;        // those entries, the label's included
  // At the first valid cluster size: what the content takes and what the volume holds, in bytes.
  int64_t NeededBytes = -1;
  int64_t FreeBytes = 0;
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

// Bytes to be written at a sector of the volume; a boot sector or a table written twice shares its bytes.
struct TFatSectorWrite {
  int64_t Sector = 0;
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
};

// An empty volume as it is put on its partition: the sectors 0 to LastClearedSector are zeroed, then the
// writes are made in their order, a later one replacing an earlier one where they meet.
struct TFatVolumeImage {
  int64_t LastClearedSector = -1;
  std::vector<TFatSectorWrite> Writes;
};

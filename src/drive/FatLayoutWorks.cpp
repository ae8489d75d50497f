#include "drive/FatLayoutWorks.h"

#include <algorithm>
#include <string_view>

#include "platform/LittleEndian.h"

namespace {

// The reserved sectors of a new volume unless the source had more.
constexpr uint16_t FAT16ReservedSectors = 1;
constexpr uint16_t FAT32ReservedSectors = 32;
constexpr uint8_t NumberOfFATs = 2;
constexpr int64_t FAT12MaxClusters = 4084;
constexpr int64_t FAT16MaxClusters = 65524;
constexpr int64_t FAT32MaxClusters = 0x0FFFFFF5;
constexpr uint32_t LargestSectorsPerCluster = 128;
// The image keeps the source's boot data in sectors of this size.
constexpr size_t ImageSectorSize = 512;
// The boot sector and the FS information sector; only drives of 512-byte sectors are formatted.
constexpr size_t kSectorBytes = 512;

// Fields of the boot sector, alike in FAT16 and FAT32 up to kTotalSectors.
constexpr size_t kJump = 0;
constexpr size_t kOEMName = 3;
constexpr size_t kBytesPerSector = 11;
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;
constexpr size_t kNumberOfFATs = 16;
constexpr size_t kRootEntries = 17;
constexpr size_t kTotalSectors16 = 19;
constexpr size_t kMediaDescriptor = 21;
constexpr size_t kSectorsPerFAT16 = 22;
constexpr size_t kSectorsPerTrack = 24;
constexpr size_t kHeads = 26;
constexpr size_t kHiddenSectors = 28;
constexpr size_t kTotalSectors = 32;
// FAT32 only.
constexpr size_t kSectorsPerFAT32 = 36;
constexpr size_t kFATFlags = 40;
constexpr size_t kVersion = 42;
constexpr size_t kRootCluster = 44;
constexpr size_t kFSInformationSector = 48;
constexpr size_t kBackupBootSector = 50;
// The extended boot record follows at 36 on FAT16 and at 64 on FAT32; its fields from its start, the boot
// code after it.
constexpr size_t kFAT16ExtendedRecord = 36;
constexpr size_t kFAT32ExtendedRecord = 64;
constexpr size_t kDriveNumber = 0;
constexpr size_t kNTReserved = 1;
constexpr size_t kExtendedSignature = 2;
constexpr size_t kSerialNumber = 3;
constexpr size_t kVolumeLabel = 7;
constexpr size_t kFileSystemType = 18;
constexpr size_t kBootCode = 26;
constexpr size_t kBootSignature = 510;

// The FS information sector.
constexpr size_t kFsInfoLeadSignature = 0;
constexpr size_t kFsInfoStructSignature = 484;
constexpr size_t kFsInfoFreeCount = 488;
constexpr size_t kFsInfoNextFree = 492;

constexpr size_t kFAT32EntryBytes = 4;

// A directory entry.
constexpr int64_t kDirectoryEntryBytes = 32;
constexpr size_t kEntryAttribute = 11;
constexpr size_t kEntryWriteTime = 22;
constexpr size_t kEntryWriteDate = 24;
constexpr uint8_t kVolumeLabelAttribute = 0x08;

// Where FAT32 keeps its FS information sector and the copies of the two.
constexpr uint16_t kFAT32InformationSector = 1;
constexpr uint16_t kFAT32BackupBootSector = 6;

using Bytes = std::vector<uint8_t>;

// x / y to the nearest integer, halves to even.
uint64_t DivideRoundHalfEven(uint64_t x, uint64_t y) {
  uint64_t quotient = x / y;
  const uint64_t twiceRest = (x % y) * 2;
  if (twiceRest > y || (twiceRest == y && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

template <size_t N>
void PutText(Bytes& buffer, size_t at, const std::array<char, N>& text) {
  std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

template <size_t N>
std::array<char, N> FixedText(std::string_view text) {
  std::array<char, N> field{};
  std::copy_n(text.begin(), std::min(N, text.size()), field.begin());
  return field;
}

void PutBootSignature(Bytes& sector) {
  sector[kBootSignature] = 0x55;
  sector[kBootSignature + 1] = 0xAA;
}

uint32_t SectorsPerFATCalc(const TFatVolumeParameters& v) {
  if (v.FAT32) {
    return TFatLayoutWorks::FAT32SectorsPerFATCalc(v.PartitionSectors, v.SectorsPerCluster, v.BytesPerSector,
                                                   v.ReservedSectors);
  }
  // The FAT16 boot sector holds 16 bits of it.
  return static_cast<uint16_t>(TFatLayoutWorks::FAT16SectorsPerFATCalc(
      v.PartitionSectors, v.SectorsPerCluster, v.BytesPerSector, v.ReservedSectors));
}

// A valid cluster size from 1 to 128 sectors, else 0.
uint8_t SourceSectorsPerCluster(const Bytes& sourceBootSector) {
  const uint8_t size = sourceBootSector[kSectorsPerCluster];
  return size != 0 && (size & (size - 1)) == 0 ? size : 0;
}

// The fields both boot sector records share, with the values both file systems give them; each build then
// sets the root entries and FAT size of its own.
template <typename TBootSectorRecord>
void FillBiosParameterBlock(TBootSectorRecord& r, const TFatVolumeParameters& v) {
  r.JumpCode = true;
  r.OEMName = FixedText<8>("KESTROVA");
  r.BytesPerSecotr = static_cast<uint16_t>(v.BytesPerSector);
  r.SectorPerClaster = v.SectorsPerCluster;
  r.ReserverSectorsCount = v.ReservedSectors;
  r.NumberOfAllocationTabe = NumberOfFATs;
  r.TotalSecors1 = 0;
  r.MediaDescriptor = 0xF8;
  r.SectorsPerTrack = v.SectorsPerTrack;
  r.NumberOfHead = v.Heads;
  r.HiddenSectors = v.FirstSector;
  r.TotalSectors2 = v.PartitionSectors;
}

template <typename TBootSectorRecord>
void PutBiosParameterBlock(Bytes& b, const TBootSectorRecord& r) {
  PutText(b, kOEMName, r.OEMName);
  platform::PutLe16(b.data() + kBytesPerSector, r.BytesPerSecotr);
  b[kSectorsPerCluster] = r.SectorPerClaster;
  platform::PutLe16(b.data() + kReservedSectors, r.ReserverSectorsCount);
  b[kNumberOfFATs] = r.NumberOfAllocationTabe;
  platform::PutLe16(b.data() + kRootEntries, r.MaximumNumberOfRootEntries);
  platform::PutLe16(b.data() + kTotalSectors16, r.TotalSecors1);
  b[kMediaDescriptor] = r.MediaDescriptor;
  platform::PutLe16(b.data() + kSectorsPerFAT16, r.SectorsPerFAT);
  platform::PutLe16(b.data() + kSectorsPerTrack, r.SectorsPerTrack);
  platform::PutLe16(b.data() + kHeads, r.NumberOfHead);
  platform::PutLe32(b.data() + kHiddenSectors, r.HiddenSectors);
  platform::PutLe32(b.data() + kTotalSectors, r.TotalSectors2);
}

// The source's own jump where it has one: its boot code may begin elsewhere than the standard jump leads
// (SYSLINUX's does at byte 90, on FAT16 too).
void PutJump(Bytes& b, const Bytes& source, uint8_t standardTarget) {
  if ((source[0] == 0xEB && source[2] == 0x90) || source[0] == 0xE9) {
    std::copy_n(source.begin(), 3, b.begin() + kJump);
    return;
  }
  b[kJump] = 0xEB;
  b[kJump + 1] = standardTarget;
  b[kJump + 2] = 0x90;
}

uint32_t SerialNumberOf(const TFatVolumeParameters& v, bool generated) {
  return generated ? v.NewSerialNumber : v.Identity.SerialNumber;
}

// The extended boot record at `record` and the source's boot code from behind it to the boot signature. A
// restored volume keeps the source's identity, which loaders and systems use to find it.
void PutExtendedBootRecord(Bytes& b, size_t record, uint8_t driveNumber, uint8_t signature, uint32_t serial,
                           const std::array<char, 11>& label, const std::array<char, 8>& type,
                           const Bytes& source) {
  b[record + kDriveNumber] = driveNumber;
  b[record + kExtendedSignature] = signature;
  platform::PutLe32(b.data() + record + kSerialNumber, serial);
  PutText(b, record + kVolumeLabel, label);
  PutText(b, record + kFileSystemType, type);
  const auto code = static_cast<std::ptrdiff_t>(record + kBootCode);
  std::copy(source.begin() + code, source.begin() + kBootSignature, b.begin() + code);
}

Bytes FAT16BootSectorBuild(const TFatVolumeParameters& v, const Bytes& source) {
  TFAT16BootSectorRecord r;
  FillBiosParameterBlock(r, v);
  r.MaximumNumberOfRootEntries = TFatLayoutWorks::FAT16RootEntries;
  r.SectorsPerFAT = static_cast<uint16_t>(SectorsPerFATCalc(v));
  r.PhisicalDriveNumber = 0x80;
  r.ReservedNT = 0;
  r.ExtendedBootSignature = 0x29;
  r.Serialnumber = !v.Identity.SerialNumberKnown;
  r.VolumeLabel = v.Identity.VolumeLabel;
  r.FATType = FixedText<8>("FAT16   ");
  r.Bootable = true;

  Bytes b(kSectorBytes, 0);
  if (r.JumpCode) PutJump(b, source, 0x3C);
  PutBiosParameterBlock(b, r);
  b[kFAT16ExtendedRecord + kNTReserved] = r.ReservedNT;
  PutExtendedBootRecord(b, kFAT16ExtendedRecord, r.PhisicalDriveNumber, r.ExtendedBootSignature,
                        SerialNumberOf(v, r.Serialnumber), r.VolumeLabel, r.FATType, source);
  if (r.Bootable) PutBootSignature(b);
  return b;
}

Bytes FAT32BootSectorBuild(const TFatVolumeParameters& v, const Bytes& source) {
  TFAT32BootSectorRecord r;
  FillBiosParameterBlock(r, v);
  r.MaximumNumberOfRootEntries = 0;
  r.SectorsPerFAT = 0;
  r.SectorsPerFAT32 = SectorsPerFATCalc(v);
  r.FATFlags = 0;
  r.Version = 0;
  r.ClusterNumberOfRootDirectoryStart = 2;
  r.FSInformationSector = kFAT32InformationSector;
  r.CopyOfThisBR = kFAT32BackupBootSector;
  r.PhisicalDriveNumber = 0x80;
  r.ExtendedBootSignature = 0x29;
  r.SerialNumber = !v.Identity.SerialNumberKnown;
  r.VolumeLabel = v.Identity.VolumeLabel;
  r.FATType = FixedText<8>("FAT32   ");
  r.Bootable = true;

  Bytes b(kSectorBytes, 0);
  if (r.JumpCode) PutJump(b, source, 0x58);
  PutBiosParameterBlock(b, r);
  platform::PutLe32(b.data() + kSectorsPerFAT32, r.SectorsPerFAT32);
  platform::PutLe16(b.data() + kFATFlags, r.FATFlags);
  platform::PutLe16(b.data() + kVersion, r.Version);
  platform::PutLe32(b.data() + kRootCluster, r.ClusterNumberOfRootDirectoryStart);
  platform::PutLe16(b.data() + kFSInformationSector, r.FSInformationSector);
  platform::PutLe16(b.data() + kBackupBootSector, r.CopyOfThisBR);
  PutExtendedBootRecord(b, kFAT32ExtendedRecord, static_cast<uint8_t>(r.PhisicalDriveNumber),
                        r.ExtendedBootSignature, SerialNumberOf(v, r.SerialNumber), r.VolumeLabel, r.FATType,
                        source);
  if (r.Bootable) PutBootSignature(b);
  return b;
}

// Free clusters not known, the search for a free one to begin at cluster 2.
Bytes FSInformationSectorBuild() {
  Bytes s(kSectorBytes, 0);
  platform::PutLe32(s.data() + kFsInfoLeadSignature, 0x41615252);
  platform::PutLe32(s.data() + kFsInfoStructSignature, 0x61417272);
  platform::PutLe32(s.data() + kFsInfoFreeCount, 0xFFFFFFFF);
  platform::PutLe32(s.data() + kFsInfoNextFree, 2);
  PutBootSignature(s);
  return s;
}

// One copy of the table: entries 0 and 1 reserved, and on FAT32 entry 2 ending the root folder's chain.
Bytes FileAllocationTableBuild(const TFatVolumeParameters& v, uint32_t sectorsPerFAT) {
  Bytes t(size_t(sectorsPerFAT) * v.BytesPerSector, 0);
  if (v.FAT32) {
    platform::PutLe32(t.data(), 0x0FFFFFF8);
    platform::PutLe32(t.data() + kFAT32EntryBytes, 0x0FFFFFFF);
    platform::PutLe32(t.data() + 2 * kFAT32EntryBytes, 0x0FFFFFFF);
  } else {
    platform::PutLe32(t.data(), 0xFFFFFFF8);
  }
  return t;
}

// An empty root folder, FAT16's fixed one or FAT32's first cluster; the source's volume label, where it
// had one, is its first entry.
Bytes RootDirectoryBuild(const TFatVolumeParameters& v) {
  const size_t bytes = v.FAT32 ? size_t(v.SectorsPerCluster) * v.BytesPerSector
                               : size_t(TFatLayoutWorks::FAT16RootEntries * kDirectoryEntryBytes);
  Bytes root(bytes, 0);
  if (!v.Identity.Labelled()) return root;
  std::copy(v.Identity.VolumeLabel.begin(), v.Identity.VolumeLabel.end(), root.begin());
  root[kEntryAttribute] = kVolumeLabelAttribute;
  platform::PutLe16(root.data() + kEntryWriteTime, v.MadeAt.Time);
  platform::PutLe16(root.data() + kEntryWriteDate, v.MadeAt.Date);
  return root;
}

std::shared_ptr<const Bytes> Shared(Bytes bytes) { return std::make_shared<const Bytes>(std::move(bytes)); }

}  // namespace

// ---- Cluster sizes ----

uint32_t TFatLayoutWorks::DriveSizeMiB(int64_t TotalLength) {
  if (TotalLength <= 0) return 0;
  return static_cast<uint32_t>(DivideRoundHalfEven(static_cast<uint64_t>(TotalLength), 1024 * 1024));
}

uint8_t TFatLayoutWorks::FAT16SectorsPerClusterByTable(uint32_t DriveMiB) {
  if (DriveMiB < 128) return 4;
  if (DriveMiB < 256) return 8;
  if (DriveMiB < 512) return 16;
  if (DriveMiB < 1024) return 32;
  return 64;
}

uint8_t TFatLayoutWorks::FAT32SectorsPerClusterByTable(uint32_t DriveMiB) {
  if (DriveMiB < 512) return 1;
  if (DriveMiB < 8192) return 8;
  if (DriveMiB < 16383) return 16;
  if (DriveMiB < 32767) return 32;
  return 64;
}

uint32_t TFatLayoutWorks::FAT16SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                                 uint32_t BytesPerSector, uint32_t ReservedSectors) {
  if (PartitionSectors < ReservedSectors) return 1;
  const uint64_t entries = (uint64_t(PartitionSectors) - ReservedSectors) / SectorsPerCluster * 2 + 4;
  return static_cast<uint32_t>(entries / BytesPerSector + 1);
}

uint32_t TFatLayoutWorks::FAT32SectorsPerFATCalc(uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                                 uint32_t BytesPerSector, uint32_t ReservedSectors) {
  if (PartitionSectors < ReservedSectors) return 1;
  const uint64_t dividend = (uint64_t(PartitionSectors) - ReservedSectors) * 4;
  const uint64_t divisor = uint64_t(SectorsPerCluster) * BytesPerSector + 4 * NumberOfFATs;
  return static_cast<uint32_t>(DivideRoundHalfEven(dividend, divisor) + 1);
}

int64_t TFatLayoutWorks::ClusterCountCalc(bool FAT32, uint32_t PartitionSectors, uint32_t SectorsPerCluster,
                                          uint32_t BytesPerSector, uint32_t ReservedSectors) {
  int64_t dataSectors = 0;
  int64_t fatEntries = 0;
  if (FAT32) {
    const int64_t perFAT =
        FAT32SectorsPerFATCalc(PartitionSectors, SectorsPerCluster, BytesPerSector, ReservedSectors);
    dataSectors = int64_t(PartitionSectors) - ReservedSectors - NumberOfFATs * perFAT;
    fatEntries = perFAT * BytesPerSector / 4;
  } else {
    if (PartitionSectors == 0) return -1;
    const int64_t perFAT =
        FAT16SectorsPerFATCalc(PartitionSectors, SectorsPerCluster, BytesPerSector, ReservedSectors);
    const int64_t rootSectors =
        (FAT16RootEntries * kDirectoryEntryBytes + BytesPerSector - 1) / BytesPerSector;
    dataSectors = int64_t(PartitionSectors) - ReservedSectors - NumberOfFATs * perFAT - rootSectors;
    fatEntries = perFAT > UINT16_MAX ? 0 : perFAT * BytesPerSector / 2;
  }
  if (dataSectors < int64_t(SectorsPerCluster)) return -1;
  const int64_t clusters = dataSectors / SectorsPerCluster;
  // Entries 0 and 1 are reserved; a table that cannot describe every cluster is no file system.
  return fatEntries >= clusters + 2 ? clusters : -1;
}

// FAT16 holds 4,085 to 65,524 clusters, FAT32 65,525 or more. A volume outside its range gets the next
// cluster size towards it (doubling when there are too many clusters, halving when too few), from 1 to
// 128 sectors; the first size that fits is the nearest one.
uint8_t TFatLayoutWorks::SectorsPerClusterChoose(bool FAT32, uint32_t PartitionSectors,
                                                 uint32_t BytesPerSector, uint32_t DriveMiB,
                                                 uint32_t ReservedSectors) {
  const int64_t lowest = FAT32 ? FAT16MaxClusters + 1 : FAT12MaxClusters + 1;
  const int64_t highest = FAT32 ? FAT32MaxClusters : FAT16MaxClusters;
  uint32_t size = FAT32 ? FAT32SectorsPerClusterByTable(DriveMiB) : FAT16SectorsPerClusterByTable(DriveMiB);
  const int64_t first = ClusterCountCalc(FAT32, PartitionSectors, size, BytesPerSector, ReservedSectors);
  const bool larger = first > highest;
  for (;;) {
    const int64_t clusters = ClusterCountCalc(FAT32, PartitionSectors, size, BytesPerSector, ReservedSectors);
    if (clusters >= lowest && clusters <= highest) return static_cast<uint8_t>(size);
    if (larger ? size >= LargestSectorsPerCluster : size <= 1) return 0;
    size = larger ? size * 2 : size / 2;
  }
}

int64_t TFatLayoutWorks::ContentClustersCalc(bool FAT32, const TVolumeContent& Content,
                                             int64_t ClusterBytes) {
  auto clustersOf = [ClusterBytes](int64_t bytes) { return (bytes + ClusterBytes - 1) / ClusterBytes; };
  int64_t needed = 0;
  for (int64_t size : Content.FileSizes) needed += clustersOf(size);
  for (int64_t entries : Content.FolderEntries) needed += clustersOf(entries * kDirectoryEntryBytes);
  if (FAT32) needed += std::max<int64_t>(clustersOf(Content.RootEntries * kDirectoryEntryBytes), 1) - 1;
  return needed;
}

// The size table leaves room to spare for a volume that grows; a source that was full needs the smaller
// clusters it had, so those are tried before the drive is refused.
TClusterSizeFit TFatLayoutWorks::ClusterSizeFit(const TFatVolumeParameters& Volume,
                                                const Bytes& SourceBootSector,
                                                const TVolumeContent& Content) {
  const bool fat32 = Volume.FAT32;
  TClusterSizeFit fit;
  // The volume label takes an entry of the root folder.
  TVolumeContent content = Content;
  if (Volume.Identity.Labelled()) ++content.RootEntries;
  fit.RootEntries = content.RootEntries;
  if (!fat32 && content.RootEntries > FAT16RootEntries) {
    fit.RootFolderFull = true;
    return fit;
  }
  const uint32_t B = Volume.BytesPerSector;
  const uint32_t P = Volume.PartitionSectors;
  const uint32_t R = Volume.ReservedSectors;
  const uint32_t byTable = SectorsPerClusterChoose(fat32, P, B, Volume.DriveMiB, R);
  const uint32_t smallest =
      std::min(byTable, std::max<uint32_t>(SourceSectorsPerCluster(SourceBootSector), 1));
  const int64_t lowest = fat32 ? FAT16MaxClusters + 1 : FAT12MaxClusters + 1;
  const int64_t highest = fat32 ? FAT32MaxClusters : FAT16MaxClusters;
  for (uint32_t size = byTable; size >= smallest && size > 0; size /= 2) {
    const int64_t clusters = ClusterCountCalc(fat32, P, size, B, R);
    if (clusters < lowest || clusters > highest) continue;
    // A FAT32 root folder takes its first cluster at once.
    const int64_t free = fat32 ? clusters - 1 : clusters;
    const int64_t needed = ContentClustersCalc(fat32, content, int64_t(size) * B);
    if (needed <= free) {
      fit.SectorsPerCluster = static_cast<uint8_t>(size);
      return fit;
    }
    if (fit.NeededBytes < 0) {
      fit.NeededBytes = needed * size * B;
      fit.FreeBytes = free * size * B;
    }
  }
  return fit;
}

// ---- The empty volume ----

// FAT16 keeps the source's reserved sectors, where some loaders keep their next stage; FAT32 keeps its 32
// and more where the source had more.
uint16_t TFatLayoutWorks::ReservedSectorsChoose(bool FAT32, const Bytes& SourceReservedSectors) {
  const auto stored = static_cast<uint16_t>(SourceReservedSectors.size() / ImageSectorSize + 1);
  return FAT32 ? std::max(FAT32ReservedSectors, stored) : std::max(FAT16ReservedSectors, stored);
}

// The reserved sectors, both tables and a cluster's worth of sectors after them are zeroed. The boot
// sector goes first, then the source's reserved sectors after its boot sector (block i at sector i + 1),
// on FAT32 the FS information sector and the two copies over them, then the tables and the root folder.
TFatVolumeImage TFatLayoutWorks::VolumeImageBuild(const TFatVolumeParameters& Volume,
                                                  const Bytes& SourceBootSector,
                                                  const Bytes& SourceReservedSectors) {
  const uint32_t perFAT = SectorsPerFATCalc(Volume);
  const int64_t firstFAT = Volume.ReservedSectors;
  const int64_t root = firstFAT + NumberOfFATs * int64_t(perFAT);
  TFatVolumeImage image;
  image.LastClearedSector = root + Volume.SectorsPerCluster - 1;
  const auto boot = Shared(Volume.FAT32 ? FAT32BootSectorBuild(Volume, SourceBootSector)
                                        : FAT16BootSectorBuild(Volume, SourceBootSector));
  image.Writes.push_back({0, boot});
  for (size_t block = 0; block < SourceReservedSectors.size() / ImageSectorSize; ++block) {
    const auto from = SourceReservedSectors.begin() + static_cast<std::ptrdiff_t>(block * ImageSectorSize);
    image.Writes.push_back({int64_t(block) + 1, Shared(Bytes(from, from + ImageSectorSize))});
  }
  if (Volume.FAT32) {
    const auto information = Shared(FSInformationSectorBuild());
    image.Writes.push_back({kFAT32InformationSector, information});
    image.Writes.push_back({kFAT32BackupBootSector, boot});
    image.Writes.push_back({kFAT32BackupBootSector + kFAT32InformationSector, information});
  }
  const auto table = Shared(FileAllocationTableBuild(Volume, perFAT));
  for (int64_t copy = 0; copy < NumberOfFATs; ++copy)
    image.Writes.push_back({firstFAT + copy * perFAT, table});
  image.Writes.push_back({root, Shared(RootDirectoryBuild(Volume))});
  return image;
}

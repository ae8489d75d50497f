/*
 * Keeps the process-wide map from drive letters to disk regions and mounts each region's FAT file
 * system on demand. The register calls fill the map from a disk's sector 0 (DiskVolumeRegions) or
 * from bounds given directly. Mount opens the region and builds the FatFileSystem on first use,
 * then hands out that same object until a dismount. Dismount moves the file system out and marks
 * numbered partitions stale, so the next Mount reads the partition table again. Each registering,
 * dismounting and lookup member takes mutex_ before touching volumes_.
 */
#include "platform/VolumeTable.h"

#include <linux/fs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/BlockDeviceOpener.h"
#include "platform/FileApiHeaders.h"
#include "platform/LittleEndian.h"
#include "platform/fat/FatDisk.h"
#include "platform/fat/FatFileSystem.h"

namespace platform {
namespace {

// Partition types taken as extended containers; their table entries get no letter.
bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The volume's region of its disk, for reading and writing, or for reading alone where writing is not
// allowed.
std::unique_ptr<FatDisk> DiskOpen(const VolumeEntry& volume) {
  int error = 0;
  bool writable = true;
  std::shared_ptr<BlockDevice> device =
      BlockDeviceOpener::OpenDevice(volume.DiskPath, BlockDeviceMode{BlockDeviceAccess::ReadWrite}, error);
  // Only a permission or read-only error leads to the read-only retry; any other failure leaves
  // device null and error as the first attempt set it.
  if (device == nullptr && (error == EACCES || error == EROFS || error == EPERM)) {
    writable = false;
    device = BlockDeviceOpener::OpenDevice(volume.DiskPath, BlockDeviceMode{BlockDeviceAccess::Read}, error);
  }
  std::shared_ptr<BlockDevice> medium;
  if (device != nullptr) {
    // A second handle is opened for reading with the mode's second flag set; both handles and the
    // writable flag go to FatDisk. When device failed this is skipped and the throw below reports
    // that failure's errno.
    medium =
        BlockDeviceOpener::OpenDevice(volume.DiskPath, BlockDeviceMode{BlockDeviceAccess::Read, true}, error);
  }
  if (medium == nullptr)
    throw EFOpenError("Cannot open the disk " + volume.DiskPath + ": " + std::strerror(error));
  return std::make_unique<FatDisk>(std::move(device), std::move(medium), writable, volume.DiskPath,
                                   volume.Offset, volume.Length);
}

}  // namespace

std::vector<VolumeRegion> DiskVolumeRegions(const std::string& diskPath) {
  int error = 0;
  const std::shared_ptr<BlockDevice> device =
      BlockDeviceOpener::OpenDevice(diskPath, BlockDeviceMode{BlockDeviceAccess::Read}, error);
  if (device == nullptr) throw EFOpenError("Cannot open the disk " + diskPath + ": " + std::strerror(error));
  // diskSize and sectorSize keep these starting values when Size or Control do not set them; their
  // return values are not checked.
  uint64_t diskSize = 0;
  int sectorSize = 512;
  device->Size(diskSize);
  device->Control(BLKSSZGET, &sectorSize);
  // Sector 0 is read as 512 bytes whatever the logical sector size is.
  uint8_t sector[512] = {};
  size_t got = 0;
  if (const int failed = device->ReadAt(0, sector, sizeof sector, got); failed != 0) {
    throw EFOpenError("Cannot read sector 0 of the disk " + diskPath + ": " + std::strerror(failed));
  }
  std::vector<VolumeRegion> partitions;
  // A short read or a missing 0x55 0xAA signature gives the empty list.
  if (got != sizeof sector || sector[510] != 0x55 || sector[511] != 0xAA) return partitions;

  bool isTable = true;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* p = sector + 446 + 16 * i;
    // The four 16-byte entries start at byte 446; any status byte other than 0x00 or 0x80 means
    // the sector is not taken as a partition table.
    if (p[0] != 0x00 && p[0] != 0x80) isTable = false;
    const uint64_t first = Le32(p + 8);
    const uint64_t count = Le32(p + 12);
    // Start and count are in logical sectors: an entry at sector 2048 with 1,000,000 sectors on a
    // 512-byte-sector disk gives offset 1,048,576 and length 512,000,000. Type 0 and a zero start
    // or count are skipped; Number keeps the entry's position, so entry 3 alone gives Number 3.
    if (p[4] != 0 && !IsExtended(p[4]) && first != 0 && count != 0) {
      partitions.push_back(
          {i + 1, first * static_cast<uint64_t>(sectorSize), count * static_cast<uint64_t>(sectorSize)});
    }
  }
  if (isTable && !partitions.empty()) return partitions;
  // Otherwise sector 0 is tested as a boot sector: first byte 0xEB or 0xE9 and a bytes-per-sector
  // field that is a power of two from 512 to 4096 make the whole disk volume 0. 512 & 511 is 0 and
  // passes; 1536 & 1535 is not and fails.
  partitions.clear();
  const uint16_t bytesPerSector = Le16(sector + 11);
  if ((sector[0] == 0xEB || sector[0] == 0xE9) && bytesPerSector >= 512 && bytesPerSector <= 4096 &&
      (bytesPerSector & (bytesPerSector - 1)) == 0) {
    partitions.push_back({0, 0, diskSize});
  }
  return partitions;
}

std::string CanonicalDiskPath(const std::string& diskPath) {
  char resolved[PATH_MAX];
  // When realpath fails, e.g. for a path that does not exist yet, the path is kept as given.
  return realpath(diskPath.c_str(), resolved) != nullptr ? std::string(resolved) : diskPath;
}

VolumeTable& VolumeTable::Instance() {
  // A function-local static, built on the first call; its destructor runs at process exit.
  static VolumeTable table;
  return table;
}

VolumeTable::~VolumeTable() {
  for (auto& [letter, volume] : volumes_) {
    // A failing volume does not stop the others from being dismounted.
    try {
      Dismount(volume);
    } catch (const Exception&) {
      // The process is ending; nobody is left to tell.
    }
  }
}

char VolumeTable::FreeLetter() const {
  // Letters D to Z, the first one absent from volumes_; after 23 letters EFOpenError is raised.
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (volumes_.count(letter) == 0) return letter;
  }
  throw EFOpenError("No drive letter is free");
}

void VolumeTable::Dismount(Volume& volume) {
  // Moving the pointer out first leaves the volume unmounted even when mounted->Dismount throws.
  const std::shared_ptr<FatFileSystem> mounted = std::move(volume.Mounted);
  // Only numbered partitions go stale; a region given directly (number 0) keeps its bounds.
  volume.BoundsStale = volume.Entry.PartitionNumber != 0;
  if (mounted != nullptr) mounted->Dismount();
}

std::vector<char> VolumeTable::RegisterDisk(const std::string& diskPath) {
  const std::string disk = CanonicalDiskPath(diskPath);
  // The disk is read before the lock is taken, so a slow or failing read neither holds mutex_ nor
  // changes the table.
  const std::vector<VolumeRegion> partitions = DiskVolumeRegions(disk);
  std::lock_guard lock(mutex_);
  std::vector<char> letters;
  for (const VolumeRegion& partition : partitions) {
    char letter = 0;
    // A partition already registered for this disk keeps its letter.
    for (auto& [held, volume] : volumes_) {
      if (volume.Entry.DiskPath == disk && volume.Entry.PartitionNumber == partition.Number) letter = held;
    }
    // FreeLetter can throw partway through the list; letters given to earlier partitions stay.
    if (letter == 0) letter = FreeLetter();
    Volume& volume = volumes_[letter];
    // A changed region drops the file system mounted from the old bounds; an unchanged one stays
    // mounted. A letter just created by operator[] has zero bounds and nothing mounted, so
    // dismounting it changes nothing that lasts.
    if (volume.Entry.Offset != partition.Offset || volume.Entry.Length != partition.Length) Dismount(volume);
    volume.Entry = VolumeEntry{letter, disk, partition.Number, partition.Offset, partition.Length};
    // The bounds were just read, so Mount need not read them again.
    volume.BoundsStale = false;
    letters.push_back(letter);
  }
  return letters;
}

char VolumeTable::RegisterPartition(const std::string& diskPath, uint32_t number) {
  const std::string disk = CanonicalDiskPath(diskPath);
  std::lock_guard lock(mutex_);
  // An existing letter is returned untouched, with its bounds and stale flag as they were.
  for (const auto& [held, volume] : volumes_) {
    if (volume.Entry.DiskPath == disk && volume.Entry.PartitionNumber == number) return held;
  }
  const char letter = FreeLetter();
  Volume& volume = volumes_[letter];
  // Zero bounds with BoundsStale set make Mount look the partition up in the table before opening
  // it.
  volume.Entry = VolumeEntry{letter, disk, number, 0, 0};
  volume.BoundsStale = true;
  return letter;
}

char VolumeTable::RegisterVolume(const std::string& diskPath, uint64_t offset, uint64_t length, char letter) {
  std::lock_guard lock(mutex_);
  if (letter == 0) letter = FreeLetter();
  // 'e' and 'E' name the same volume.
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  Volume& volume = volumes_[letter];
  // Whatever held this letter is dismounted and replaced, even a volume of another disk.
  Dismount(volume);
  volume.Entry = VolumeEntry{letter, CanonicalDiskPath(diskPath), 0, offset, length};
  volume.BoundsStale = false;
  return letter;
}

void VolumeTable::DismountDisk(const std::string& diskPath) {
  const std::string disk = CanonicalDiskPath(diskPath);
  std::lock_guard lock(mutex_);
  for (auto& [letter, volume] : volumes_) {
    // The entries stay, so the letters survive; numbered partitions go stale through Dismount.
    if (volume.Entry.DiskPath == disk) Dismount(volume);
  }
}

void VolumeTable::RemoveDisk(const std::string& diskPath) {
  const std::string disk = CanonicalDiskPath(diskPath);
  std::lock_guard lock(mutex_);
  for (auto it = volumes_.begin(); it != volumes_.end();) {
    if (it->second.Entry.DiskPath != disk) {
      ++it;
      continue;
    }
    Dismount(it->second);
    // erase returns the next iterator, which keeps the loop going while entries are removed.
    it = volumes_.erase(it);
  }
}

std::vector<VolumeEntry> VolumeTable::Volumes() {
  std::lock_guard lock(mutex_);
  std::vector<VolumeEntry> entries;
  // Entries come in letter order, the order of the std::map.
  for (const auto& [letter, volume] : volumes_) entries.push_back(volume.Entry);
  return entries;
}

bool VolumeTable::Find(char letter, VolumeEntry& entry) {
  std::lock_guard lock(mutex_);
  const auto found = volumes_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (found == volumes_.end()) return false;
  entry = found->second.Entry;
  return true;
}

std::shared_ptr<FatFileSystem> VolumeTable::Mount(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string drive = std::string(1, letter) + ":";
  std::lock_guard lock(mutex_);
  const auto found = volumes_.find(letter);
  if (found == volumes_.end())
    throw EFOpenError("The drive " + drive + " is not ready: no volume has this letter");
  Volume& volume = found->second;
  // Repeated mounts share one FatFileSystem until a dismount.
  if (volume.Mounted != nullptr) return volume.Mounted;
  if (volume.BoundsStale) {
    // The partition table may have been rewritten since the last mount.
    bool present = false;
    // The table is read while mutex_ is held; when the partition is gone BoundsStale stays set, so
    // a later Mount looks again.
    for (const VolumeRegion& partition : DiskVolumeRegions(volume.Entry.DiskPath)) {
      if (partition.Number != volume.Entry.PartitionNumber) continue;
      volume.Entry.Offset = partition.Offset;
      volume.Entry.Length = partition.Length;
      present = true;
    }
    if (!present) {
      throw EFOpenError("The drive " + volume.Entry.DiskPath + " is not ready: its partition " +
                        std::to_string(volume.Entry.PartitionNumber) + " is gone");
    }
    volume.BoundsStale = false;
  }
  // If DiskOpen or the FatFileSystem constructor throws, Mounted stays null and the next call
  // tries again.
  volume.Mounted = std::make_shared<FatFileSystem>(DiskOpen(volume.Entry));
  return volume.Mounted;
}

}  // namespace platform

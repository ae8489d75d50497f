// The drive letters of this system: each letter, from D on, names a volume on a disk (a partition of a
// disk image file or of a block device). Drive paths ("E:\dir\name") reach the volume's FAT file system
// through here. A letter stays with its disk and partition until the disk is removed.
//
// Dismounting a disk flushes and forgets the file systems mounted from it, as Windows' dismount does:
// the next access mounts the volume anew and so sees whatever the drive layer wrote in between (a new
// partition table, a freshly formatted volume). Open files of a dismounted volume fail from then on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/VolumeTableHeaders.h"

namespace platform {

class FatFileSystem;

class VolumeTable {
 public:
  static VolumeTable& Instance();
  ~VolumeTable();

  // Gives letters to the primary partitions of the disk's partition table (extended partitions are
  // passed over), or to the whole disk when it is a FAT volume without a partition table. A disk
  // registered again keeps its letters. Returns the letters in partition order; raises EFOpenError when
  // the disk cannot be read.
  std::vector<char> RegisterDisk(const std::string& diskPath);
  // A letter for primary partition Number (1 to 4) of the disk, whether the partition exists yet or not
  // (a drive that a restore is going to partition); its bounds are read when it is mounted.
  char RegisterPartition(const std::string& diskPath, uint32_t number);
  // A volume at a region of a disk, at the given letter or (letter 0) at the first free one.
  char RegisterVolume(const std::string& diskPath, uint64_t offset, uint64_t length, char letter = 0);
  // Flushes and forgets what is mounted from the disk; its letters stay.
  void DismountDisk(const std::string& diskPath);
  // Dismounts the disk and frees its letters.
  void RemoveDisk(const std::string& diskPath);

  std::vector<VolumeEntry> Volumes();
  bool Find(char letter, VolumeEntry& entry);
  // The file system of the letter, mounted on first use. Raises EFOpenError for a letter without a
  // volume or a disk that cannot be opened, EVolumeDamaged for a damaged boot sector.
  std::shared_ptr<FatFileSystem> Mount(char letter);

 private:
  struct Volume {
    VolumeEntry Entry;
    bool BoundsStale = false;
    std::shared_ptr<FatFileSystem> Mounted;
  };

  char FreeLetter() const;
  void Dismount(Volume& volume);

  std::mutex mutex_;
  std::map<char, Volume> volumes_;
};

// The primary partitions of the disk (extended ones passed over), or the whole disk when it is a FAT
// volume without a partition table; empty for a disk without either. Raises EFOpenError when the disk
// cannot be read.
std::vector<VolumeRegion> DiskVolumeRegions(const std::string& diskPath);

// The canonical form of a disk path, so that two spellings of one file meet.
std::string CanonicalDiskPath(const std::string& diskPath);

}  // namespace platform

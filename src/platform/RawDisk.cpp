/*
 * Gives raw disk and volume access through numbered handles. RawDiskOpen, RawVolumeOpen and
 * RawDiskHold each register a HandleEntry pointing to a shared OpenDisk that wraps a BlockDevice;
 * the other calls look the entry up by number. The mutex guards the registry map, while reads and
 * writes work on copied entries outside the lock and store the new position afterwards. Failing
 * calls leave an error number, sometimes with a worded reason, in thread-local state for
 * RawLastError and RawLastErrorMessage. Dismounting unmounts the kernel's mounts of the disk's
 * devices before VolumeTable drops the disk.
 */
#include "platform/RawDisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/BlockDeviceOpener.h"
#include "platform/Exceptions.h"
#include "platform/LittleEndian.h"
#include "platform/MountTable.h"
#include "platform/VolumeTable.h"

namespace platform {
namespace {

// Per thread, so another thread's call cannot overwrite a failure before it is read.
thread_local int lastError = 0;
// A reason in words where the error number alone would hide it (a failed flush of the FAT driver).
thread_local std::string lastReason;

// Clears any worded reason so a stale one is not shown with the new number; returns false so
// callers can return Fail(...) directly.
bool Fail(int error) {
  lastError = error;
  lastReason.clear();
  return false;
}

// One opened device or image file, shared by the handles of this process that use it.
struct OpenDisk {
  std::shared_ptr<BlockDevice> io;
  std::string path;
  bool blockDevice = false;
  bool writable = false;
  dev_t device = 0;  // block devices: the device itself; image files: the file system holding it
  ino_t inode = 0;
};

enum class HandleKind { Disk, Volume, Hold };

// base is the byte offset of the handle's region on the device, and position counts from base.
struct HandleEntry {
  std::shared_ptr<OpenDisk> disk;
  HandleKind kind = HandleKind::Disk;
  int64_t base = 0;
  int64_t length = 0;  // volume region; a disk handle asks the device each time
  int64_t position = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<RawHandle, HandleEntry> handles;
  // Handle numbers start at 1 and are never reused within the process.
  RawHandle next = 1;
};

Registry& Handles() {
  static Registry registry;
  return registry;
}

// Copies the entry so the caller can do I/O without holding the lock; an unknown handle sets
// EBADF.
bool Lookup(RawHandle handle, HandleEntry& entry) {
  Registry& registry = Handles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.handles.find(handle);
  if (found == registry.handles.end()) return Fail(EBADF);
  entry = found->second;
  return true;
}

void StorePosition(RawHandle handle, int64_t position) {
  Registry& registry = Handles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.handles.find(handle);
  if (found != registry.handles.end()) found->second.position = position;
}

// Block devices match by device number, and image files by the device and inode holding them, so
// two paths to one disk count as the same.
bool SameDisk(const OpenDisk& disk, const struct stat& info) {
  if (S_ISBLK(info.st_mode)) return disk.blockDevice && disk.device == info.st_rdev;
  return !disk.blockDevice && disk.device == info.st_dev && disk.inode == info.st_ino;
}

std::shared_ptr<OpenDisk> OpenDevice(const std::string& path, const struct stat& info, RawOpenMode mode) {
  // Any mode but ReadWriteExclusive opens read-only; every open is unbuffered.
  const bool writable = mode == RawOpenMode::ReadWriteExclusive;
  const bool blockDevice = S_ISBLK(info.st_mode);
  BlockDeviceMode deviceMode;
  deviceMode.Access = writable ? BlockDeviceAccess::ReadWriteExclusive : BlockDeviceAccess::Read;
  deviceMode.Unbuffered = true;
  int error = 0;
  auto disk = std::make_shared<OpenDisk>();
  disk->io = BlockDeviceOpener::OpenDevice(path, deviceMode, error);
  if (disk->io == nullptr) {
    Fail(error);
    return nullptr;
  }
  disk->path = path;
  disk->blockDevice = blockDevice;
  disk->writable = writable;
  disk->device = blockDevice ? info.st_rdev : info.st_dev;
  disk->inode = info.st_ino;
  return disk;
}

// A writable open shares the exclusive open of the same disk that a handle of another kind holds.
std::shared_ptr<OpenDisk> AcquireDisk(const std::string& path, RawOpenMode mode, HandleKind kind) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    Fail(errno);
    return nullptr;
  }
  // Anything but a block device or a regular file, such as a folder, gives ENODEV; stat follows
  // symbolic links.
  if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
    Fail(ENODEV);
    return nullptr;
  }
  // Sharing rule per disk: one writable open of each kind. A writable RawDiskOpen while a Hold is
  // open reuses the Hold's OpenDisk, but a second writable RawDiskOpen gets EBUSY. The loop goes
  // on after a match, so a same-kind conflict later in the map still refuses. Read-only opens
  // always open the device anew.
  if (mode == RawOpenMode::ReadWriteExclusive) {
    Registry& registry = Handles();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<OpenDisk> shared;
    for (const auto& [number, entry] : registry.handles) {
      if (!entry.disk->writable || !SameDisk(*entry.disk, info)) continue;
      if (entry.kind == kind) {
        Fail(EBUSY);
        return nullptr;
      }
      shared = entry.disk;
    }
    if (shared) return shared;
  }
  return OpenDevice(path, info, mode);
}

RawHandle Register(HandleEntry entry) {
  Registry& registry = Handles();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const RawHandle handle = registry.next++;
  registry.handles.emplace(handle, std::move(entry));
  return handle;
}

bool DeviceLength(const OpenDisk& disk, int64_t& length) {
  uint64_t size = 0;
  if (const int error = disk.io->Size(size); error != 0) return Fail(error);
  length = static_cast<int64_t>(size);
  return true;
}

uint32_t DeviceSectorSize(const OpenDisk& disk) {
  int size = 0;
  if (disk.io->Control(BLKSSZGET, &size) == 0 && size > 0) return static_cast<uint32_t>(size);
  return 512;
}

// Volume handles keep the length found at open. Disk and hold handles ask the device each time, so
// a resized image shows at once.
bool RegionLength(const HandleEntry& entry, int64_t& length) {
  if (entry.kind == HandleKind::Volume) {
    length = entry.length;
    return true;
  }
  return DeviceLength(*entry.disk, length);
}

// A transfer that the device ends early without an error (a short write) counts as failed.
bool Transfer(OpenDisk& disk, bool write, char* buffer, size_t size, int64_t offset, size_t& done) {
  const uint64_t at = static_cast<uint64_t>(offset);
  // Reads may end short without an error and still succeed with done below size.
  const int error =
      write ? disk.io->WriteAt(at, buffer, size, done) : disk.io->ReadAt(at, buffer, size, done);
  if (error != 0) return Fail(error);
  if (write && done < size) return Fail(EIO);
  return true;
}

struct PartitionRegion {
  int64_t start = 0;
  int64_t length = 0;
};

// The first entry of the master boot record; none when the sector carries no partition table.
PartitionRegion FirstPartition(OpenDisk& disk) {
  const uint32_t sectorSize = DeviceSectorSize(disk);
  std::vector<char> sector(std::max<uint32_t>(sectorSize, 512));
  size_t done = 0;
  // At least 512 bytes are read even for a smaller sector size, since the table ends at byte 511.
  if (!Transfer(disk, false, sector.data(), sector.size(), 0, done) || done < 512) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(sector.data());
  // Needs the 0x55 0xAA signature and a nonzero type byte in the first entry; otherwise the region
  // has start 0 and length 0.
  if (bytes[510] != 0x55 || bytes[511] != 0xAA || bytes[446 + 4] == 0) return {};
  int64_t diskLength = 0;
  if (!DeviceLength(disk, diskLength)) return {};
  PartitionRegion region;
  // The entry's start and count are in sectors: start 2048 with 512-byte sectors is byte
  // 1,048,576. Both are clamped so the region never reaches past the disk's end.
  region.start = std::min<int64_t>(int64_t(Le32(bytes + 454)) * sectorSize, diskLength);
  region.length = std::min<int64_t>(int64_t(Le32(bytes + 458)) * sectorSize, diskLength - region.start);
  return region;
}

std::string ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// The devices whose mounts stand in the way: a whole disk with all its partitions, or the one volume at a
// byte offset of the disk (offset 0: the disk itself, a volume without a partition table).
std::set<dev_t> DevicesOf(dev_t disk, bool wholeDisk, int64_t volumeOffset) {
  std::set<dev_t> devices;
  if (wholeDisk || volumeOffset == 0) devices.insert(disk);
  std::error_code error;
  const std::filesystem::path sysfs = "/sys/dev/block/" + DeviceNumberText(disk);
  // Each partition is a sysfs subfolder holding a "partition" file, its own "dev" number, and its
  // "start" in 512-byte units whatever the sector size: start 2048 matches volumeOffset 1,048,576.
  for (const auto& item : std::filesystem::directory_iterator(sysfs, error)) {
    if (!std::filesystem::exists(item.path() / "partition", error)) continue;
    dev_t partition = 0;
    if (!DeviceNumberParse(ReadSmallFile(item.path() / "dev"), partition)) continue;
    const int64_t start = std::atoll(ReadSmallFile(item.path() / "start").c_str()) * 512;
    if (wholeDisk || start == volumeOffset) devices.insert(partition);
  }
  return devices;
}

// Our own FAT driver keeps what it read of the disk; it must let go before the disk changes under it.
bool VolumeTableDismount(const std::string& diskPath) {
  try {
    VolumeTable::Instance().DismountDisk(diskPath);
    return true;
  } catch (const Exception& e) {
    Fail(EIO);
    lastReason = e.Message();
    return false;
  }
}

// Unmounts what the kernel mounted from the whole disk or from its volume at an offset (image files have
// no kernel mounts), then lets the FAT driver forget the disk.
bool DiskDismount(const std::string& diskPath, bool blockDevice, dev_t device, bool wholeDisk,
                  int64_t volumeOffset) {
  if (blockDevice) {
    MountEntry failed;
    const std::vector<MountEntry> mounts =
        MountsOn(MountTableRead(), DevicesOf(device, wholeDisk, volumeOffset));
    // A failed unmount stops here, so the FAT driver keeps the disk; mounts unmounted before it
    // stay unmounted.
    if (const int error = MountsUnmount(mounts, failed); error != 0) return Fail(error);
  }
  return VolumeTableDismount(diskPath);
}

}  // namespace

// Empty for a missing path or anything that is not a block device; otherwise it returns every
// mount of the disk and its partitions.
std::vector<MountEntry> RawDiskMounts(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return {};
  return MountsOn(MountTableRead(), DevicesOf(info.st_rdev, true, 0));
}

bool RawDiskAccessible(const std::string& path) {
  // Checks with the effective user and group and needs both read and write.
  return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

RawHandle RawDiskOpen(const std::string& path, RawOpenMode mode) {
  std::shared_ptr<OpenDisk> disk = AcquireDisk(path, mode, HandleKind::Disk);
  if (!disk) return RawHandleInvalid;
  HandleEntry entry;
  entry.disk = std::move(disk);
  return Register(std::move(entry));
}

RawHandle RawDiskHold(const std::string& path) {
  std::shared_ptr<OpenDisk> disk = AcquireDisk(path, RawOpenMode::ReadWriteExclusive, HandleKind::Hold);
  if (!disk) return RawHandleInvalid;
  HandleEntry entry;
  entry.disk = std::move(disk);
  entry.kind = HandleKind::Hold;
  return Register(std::move(entry));
}

RawHandle RawVolumeOpen(const std::string& diskPath, RawOpenMode mode) {
  std::shared_ptr<OpenDisk> disk = AcquireDisk(diskPath, mode, HandleKind::Volume);
  if (!disk) return RawHandleInvalid;
  const PartitionRegion region = FirstPartition(*disk);
  HandleEntry entry;
  entry.disk = std::move(disk);
  entry.kind = HandleKind::Volume;
  entry.base = region.start;
  entry.length = region.length;
  return Register(std::move(entry));
}

bool RawClose(RawHandle handle) {
  std::shared_ptr<OpenDisk> disk;
  {
    Registry& registry = Handles();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.handles.find(handle);
    if (found == registry.handles.end()) return Fail(EBADF);
    // The disk is moved out under the lock and released when the function returns. Dropping what
    // may be the last reference therefore happens outside the lock.
    disk = std::move(found->second.disk);
    registry.handles.erase(found);
  }
  return true;
}

bool RawSetPosition(RawHandle handle, int64_t offset) {
  HandleEntry entry;
  if (!Lookup(handle, entry)) return false;
  // Any nonnegative position is allowed, even past the end: reads there return 0 bytes, and writes
  // fail with ENOSPC.
  if (offset < 0) return Fail(EINVAL);
  StorePosition(handle, offset);
  return true;
}

bool RawRead(RawHandle handle, void* buffer, size_t size, size_t& done) {
  done = 0;
  HandleEntry entry;
  int64_t length = 0;
  if (!Lookup(handle, entry) || !RegionLength(entry, length)) return false;
  // Reads are cut at the region's end: with length 1000, position 900 and size 512, 100 bytes are
  // read; at position 1200, none.
  const int64_t available = std::max<int64_t>(0, length - entry.position);
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), available));
  const bool ok =
      Transfer(*entry.disk, false, static_cast<char*>(buffer), wanted, entry.base + entry.position, done);
  // The position advances by what was transferred, even when the transfer failed partway.
  StorePosition(handle, entry.position + static_cast<int64_t>(done));
  return ok;
}

bool RawWrite(RawHandle handle, const void* buffer, size_t size, size_t& done) {
  done = 0;
  HandleEntry entry;
  int64_t length = 0;
  if (!Lookup(handle, entry) || !RegionLength(entry, length)) return false;
  if (!entry.disk->writable) return Fail(EBADF);
  // Writes never grow the region and must fit whole: with length 1000, position 900 and size 200,
  // the call fails with ENOSPC before any byte is written.
  if (entry.position > length || static_cast<int64_t>(size) > length - entry.position) return Fail(ENOSPC);
  char* data = const_cast<char*>(static_cast<const char*>(buffer));
  const bool ok = Transfer(*entry.disk, true, data, size, entry.base + entry.position, done);
  StorePosition(handle, entry.position + static_cast<int64_t>(done));
  return ok;
}

bool RawLength(RawHandle handle, int64_t& length) {
  HandleEntry entry;
  return Lookup(handle, entry) && RegionLength(entry, length);
}

bool RawGeometry(RawHandle handle, RawDiskGeometry& geometry) {
  HandleEntry entry;
  int64_t length = 0;
  if (!Lookup(handle, entry) || !DeviceLength(*entry.disk, length)) return false;
  RawDiskGeometry result;
  result.BytesPerSector = DeviceSectorSize(*entry.disk);
  // The defaults are 255 heads and 63 sectors per track, unless the device reports nonzero values
  // of its own; removable media is read from sysfs.
  result.TracksPerCylinder = 255;
  result.SectorsPerTrack = 63;
  result.MediaType = RawMediaFixed;
  if (entry.disk->blockDevice) {
    struct hd_geometry device {};
    if (entry.disk->io->Control(HDIO_GETGEO, &device) == 0 && device.heads != 0 && device.sectors != 0) {
      result.TracksPerCylinder = device.heads;
      result.SectorsPerTrack = device.sectors;
    }
    const std::string removable =
        ReadSmallFile("/sys/dev/block/" + DeviceNumberText(entry.disk->device) + "/removable");
    if (removable == "1") result.MediaType = RawMediaRemovable;
  }
  // The device's cylinder field is 16 bits wide; the count follows from the size, as on the original.
  result.Cylinders =
      length / (int64_t(result.TracksPerCylinder) * result.SectorsPerTrack * result.BytesPerSector);
  // Worked count: an 8 GiB disk with the defaults and 512-byte sectors gives 8,589,934,592 /
  // 8,225,280 = 1044 cylinders, with the remainder dropped. The whole device's length is used even
  // for a volume handle.
  geometry = result;
  return true;
}

bool RawDiskNumber(RawHandle handle, uint32_t& number) {
  HandleEntry entry;
  if (!Lookup(handle, entry)) return false;
  if (!entry.disk->blockDevice) return Fail(ENOTSUP);
  // The major number goes in bits 20 and up, the minor below: device 8:16 gives 8,388,624. Image
  // files have no number and get ENOTSUP.
  number = major(entry.disk->device) << 20 | minor(entry.disk->device);
  return true;
}

bool RawLock(RawHandle handle) { return RawDismount(handle); }

bool RawUnlock(RawHandle handle) {
  HandleEntry entry;
  if (!Lookup(handle, entry)) return false;
  // Only writable disks are flushed; read-only handles succeed at once.
  if (entry.disk->writable) {
    if (const int error = entry.disk->io->Flush(); error != 0) return Fail(error);
  }
  return true;
}

bool RawDismount(RawHandle handle) {
  HandleEntry entry;
  if (!Lookup(handle, entry)) return false;
  // Only a Disk handle takes the whole disk with every partition; a Volume or Hold handle
  // dismounts just the volume at its base.
  return DiskDismount(entry.disk->path, entry.disk->blockDevice, entry.disk->device,
                      entry.kind == HandleKind::Disk, entry.base);
}

bool RawVolumeDismount(const std::string& nativePath) {
  // Accepts only the six-character form: that prefix, one drive letter and a colon. The letter is
  // looked up in VolumeTable.
  const std::string prefix = "\\??\\";
  if (nativePath.size() != prefix.size() + 2 || nativePath.compare(0, prefix.size(), prefix) != 0 ||
      nativePath.back() != ':') {
    return Fail(EINVAL);
  }
  VolumeEntry volume;
  if (!VolumeTable::Instance().Find(nativePath[prefix.size()], volume)) return Fail(ENOENT);
  struct stat info {};
  // When the disk path cannot be examined or is not a block device, kernel mounts are skipped and
  // only the FAT driver is told.
  const bool blockDevice = stat(volume.DiskPath.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
  return DiskDismount(volume.DiskPath, blockDevice, info.st_rdev, false, static_cast<int64_t>(volume.Offset));
}

bool RawPartitionTableReread(RawHandle handle) {
  HandleEntry entry;
  if (!Lookup(handle, entry)) return false;
  if (!entry.disk->blockDevice) return true;
  // Written data is flushed before BLKRRPART; image files succeed with nothing to do.
  if (entry.disk->writable) {
    if (const int error = entry.disk->io->Flush(); error != 0) return Fail(error);
  }
  if (const int error = entry.disk->io->Control(BLKRRPART, nullptr); error != 0) return Fail(error);
  return true;
}

std::string RawPath(RawHandle handle) {
  HandleEntry entry;
  return Lookup(handle, entry) ? entry.disk->path : std::string();
}

int RawLastError() { return lastError; }

std::string RawLastErrorMessage() { return lastReason.empty() ? std::strerror(lastError) : lastReason; }

}  // namespace platform

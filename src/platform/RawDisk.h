// Raw access to whole disks: a physical drive path is a block device (/dev/sdb) or a disk image file (a
// virtual drive). Handles are numbers, as the drive layer keeps them in its records; a closed or unknown
// handle makes every call fail, so a stale value is harmless. Each handle has its own position, like a
// file pointer, and all positions are 64-bit.
//
// A disk handle covers the whole disk; a volume handle covers the disk region of the disk's first
// partition as its partition table describes it when the handle is opened, so nobody waits for the kernel
// to notice a new partition table. Writable handles are exclusive: O_EXCL on a block device (which also
// refuses a disk with mounted partitions), an exclusive lock on an image file. A disk handle and a volume
// handle of the same disk share one exclusive open within this process, as a physical drive and its volume
// can both be open on the original platform.
//
// Disks are opened through the block-device opener (platform/BlockDeviceOpener.h), unbuffered where the
// device allows it.
//
// Failures set an error number (errno values) that RawLastError reports for the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MountTableHeaders.h"

namespace platform {

using RawHandle = uint32_t;
inline constexpr RawHandle RawHandleInvalid = 0xFFFFFFFF;

// Media types as the original platform reports them.
inline constexpr uint32_t RawMediaRemovable = 11;
inline constexpr uint32_t RawMediaFixed = 12;

// The 24-byte DISK_GEOMETRY record.
struct RawDiskGeometry {
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;
  uint32_t TracksPerCylinder = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
};
static_assert(sizeof(RawDiskGeometry) == 24);

enum class RawOpenMode {
  ReadShared,          // read only; others may read and write
  ReadWriteExclusive,  // read and write; nobody else may open the disk for writing or mount it
};

[[nodiscard]] RawHandle RawDiskOpen(const std::string& path, RawOpenMode mode);
// Whether this process may open the disk for reading and writing (root, the disk's group, or the owner of a
// virtual drive), asked before a transfer starts so that it is refused before anything is written.
[[nodiscard]] bool RawDiskAccessible(const std::string& path);
// Holds the disk for this process until the handle is closed: an exclusive open that the writable disk and
// volume handles opened meanwhile share, so that no other process may write the disk between them (a
// restore holds its target from before it partitions it until its last flush). A second hold of the disk
// in this process fails with EBUSY, as one in another process does.
[[nodiscard]] RawHandle RawDiskHold(const std::string& path);
// A disk without a first partition gives an empty volume region at the start of the disk.
[[nodiscard]] RawHandle RawVolumeOpen(const std::string& diskPath, RawOpenMode mode);
// Flushes what was written when the last handle of an open disk goes. Fails only for a handle that is not
// open, so its result may be ignored: the writes are checked by RawUnlock.
bool RawClose(RawHandle handle);

[[nodiscard]] bool RawSetPosition(RawHandle handle, int64_t offset);
// Reads or writes at the handle's position and advances it. Transfers stop at the end of the disk or
// volume region: a read then returns fewer bytes, a write fails (ENOSPC) without writing anything.
[[nodiscard]] bool RawRead(RawHandle handle, void* buffer, size_t size, size_t& done);
[[nodiscard]] bool RawWrite(RawHandle handle, const void* buffer, size_t size, size_t& done);

// Size of the handle's disk or volume region in bytes.
[[nodiscard]] bool RawLength(RawHandle handle, int64_t& length);
// The device's geometry, or 255 heads x 63 sectors per track where the device has none (image files,
// loop devices); cylinders always follow from the size.
[[nodiscard]] bool RawGeometry(RawHandle handle, RawDiskGeometry& geometry);
// The kernel's device number of the disk (major << 20 | minor); image files have none.
[[nodiscard]] bool RawDiskNumber(RawHandle handle, uint32_t& number);

// What the kernel has mounted from the disk and its partitions, nested mounts first; none for an image file.
// Asked before a restore lets them go (RawLock), so that the user is told which.
std::vector<MountEntry> RawDiskMounts(const std::string& path);
// Dismount: unmount what the kernel has mounted from the handle's disk (a volume handle: from its
// partition) and let the volume table's FAT driver forget the disk (it mounts again on the next access);
// fail while something stays mounted. Lock is the same here: a writable handle's exclusive open already
// keeps other writers off, so what remains is that nothing stays mounted. Unlock flushes the writes so that
// the kernel and readers through other paths see them.
[[nodiscard]] bool RawDismount(RawHandle handle);
[[nodiscard]] bool RawLock(RawHandle handle);
[[nodiscard]] bool RawUnlock(RawHandle handle);
// Dismounts the volume named by a native path "\??\X:", the letter as the volume table assigns it.
[[nodiscard]] bool RawVolumeDismount(const std::string& nativePath);
// Asks the kernel to read the disk's partition table again (BLKRRPART); image files need nothing.
[[nodiscard]] bool RawPartitionTableReread(RawHandle handle);

// The path the handle's disk was opened with; empty for an unknown handle.
std::string RawPath(RawHandle handle);
int RawLastError();
std::string RawLastErrorMessage();

}  // namespace platform

// The protection every program shares: a disk that holds the running system (a partition mounted at /,
// /boot or /usr, or used as swap, also beneath mapped devices such as LVM or encryption) is never a
// transfer's target.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace platform {

// True when DiskPath is a block device on such a disk (or a partition of one); Why names the reason.
// Image files never hold the running system.
bool DiskHoldsRunningSystem(const std::string& DiskPath, std::string& Why);

// The device a line of /proc/self/mountinfo mounts at /, /boot or /usr, and Use naming that mount; false
// for other mounts and for mounts not on a block device.
bool MountSystemDevice(const std::string& MountInfoLine, dev_t& Device, std::string& Use);

// The whole disks a block device lies on: its own disk, or for a mapped device the disks beneath it.
std::set<dev_t> DiskUnderlyingDisks(dev_t Device);

// Whether a file lies in a file system on the disk DiskPath (a block device, or a partition of it), also
// beneath mapped devices: writing the disk would change the file under whoever reads it.
bool FileLiesOnDisk(const std::string& FilePath, const std::string& DiskPath);

}  // namespace platform

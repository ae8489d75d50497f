// What the command line names as SOURCE or TARGET: a block device or a raw disk image file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>

struct TCliDisk {
  std::string Path;
  bool BlockDevice = false;
  int64_t Size = 0;
  dev_t Device = 0;
};

// Fills Disk for a whole-disk block device or a regular file that can be opened for reading; false with the
// reason (a partition is refused).
bool CliDiskDescribe(const std::string& Path, TCliDisk& Disk, std::string& Error);

// True when the disk (or the disk a given partition belongs to) has a partition mounted at /, /boot or
// /usr or serving as swap, also beneath mapped devices (LVM, encryption); Why names it. Image files never
// hold the running system.
bool CliDiskHoldsRunningSystem(const TCliDisk& Disk, std::string& Why);

// The device a line of /proc/self/mountinfo mounts at /, /boot or /usr, and Use naming that mount; false
// for other mounts and for mounts not on a block device.
bool CliMountSystemDevice(const std::string& MountInfoLine, dev_t& Device, std::string& Use);

// The whole disks a block device lies on: its own disk, or for a mapped device the disks beneath it.
std::set<dev_t> CliDiskUnderlyingDisks(dev_t Device);

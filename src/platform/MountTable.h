// The kernel's mount table as /proc/self/mountinfo writes it. The table is parsed from text, so that
// which mounts lie on a disk is answered (and tested) for tables of any shape; only MountTableRead and
// MountsUnmount touch the running system.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "platform/MountTableHeaders.h"

namespace platform {

// Device numbers as mountinfo and sysfs write them: "8:16".
std::string DeviceNumberText(dev_t Device);
bool DeviceNumberParse(const std::string& Text, dev_t& Device);

// One line of mountinfo; false for a line that describes no mount.
bool MountEntryParse(const std::string& Line, MountEntry& Entry);
// The mounts of mountinfo text, in its order.
std::vector<MountEntry> MountTableParse(const std::string& MountInfo);
// The mount table of this process.
std::vector<MountEntry> MountTableRead();

// The mounts of the file systems on Devices (bind mounts of them too), nested mounts before the mounts they
// lie in: the order in which they can be unmounted.
std::vector<MountEntry> MountsOn(const std::vector<MountEntry>& Mounts, const std::set<dev_t>& Devices);
// A mount as the user knows it: "/dev/sdb1 (ext4) mounted at /media/user/STICK".
std::string MountText(const MountEntry& Mount);
// Unmounts Mounts in their order, none of them lazily; 0, or the error number of the first unmount that
// failed, which Failed then names (the mounts after it stay).
int MountsUnmount(const std::vector<MountEntry>& Mounts, MountEntry& Failed);
// Writes what the kernel holds back of the mounted file system to its device (syncfs), so that a reader of
// the device sees the files as they are now; 0 or the error number.
int MountSync(const MountEntry& Mount);

}  // namespace platform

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

// The mount points of the file systems on Devices (bind mounts of them too), nested mounts before the
// mounts they lie in: the order in which they can be unmounted.
std::vector<std::string> MountPointsOn(const std::vector<MountEntry>& Mounts, const std::set<dev_t>& Devices);
// Unmounts what this process sees mounted from Devices; 0, or the error number of the first unmount that
// failed (the mounts after it stay).
int MountsUnmount(const std::set<dev_t>& Devices);

}  // namespace platform

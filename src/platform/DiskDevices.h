// The disk list: every whole disk the machine has (from sysfs) followed by the virtual drives, and the
// volumes the volume table gives letters to. RAM disks, zram, device-mapper nodes, CD-ROM and floppy
// drives and loop devices without a backing file are not disks here.
//
// Virtual drives: VELLORAN_VIRTUAL_DRIVES lists disk image files and folders, separated by ':'; every
// "*.img" file in a listed folder is a drive too. They count as USB drives, so demos, tests and users
// without a spare stick can use the programs.
//
// Tests point the list at a tree of their own: VELLORAN_SYSFS_ROOT replaces /sys and VELLORAN_DEV_ROOT
// replaces /dev (where device nodes are looked up by kernel name).
#pragma once

#include <string>
#include <vector>

#include "platform/DiskDevicesHeaders.h"

namespace platform {

std::string SysfsRoot();
std::string DevRoot();

// The image files the virtual drives name now, in the order given (a folder's files by name).
std::vector<std::string> VirtualDrivePaths();
// True for the name of a file that is a virtual drive when it lies in a virtual-drive folder ("*.img").
bool IsVirtualDriveName(const std::string& Name);
// The folders that VELLORAN_VIRTUAL_DRIVES names.
std::vector<std::string> VirtualDriveFolders();

std::vector<DiskDevice> DiskDevicesList();

// Gives drive letters to the primary partitions of every listed disk (USB drives first, so that they get
// the first free letters) and frees the letters of disks that are gone. Returns the drive strings
// ("D:\") in letter order.
std::vector<std::string> LogicalDriveStrings(const std::vector<DiskDevice>& Disks);

// The boot-sector facts of the volume at Offset of the disk; false when the sector cannot be read.
bool VolumeBootFactsRead(const std::string& DiskPath, uint64_t Offset, VolumeBootFacts& Facts);

}  // namespace platform

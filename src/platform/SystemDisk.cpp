/*
 * Finds the whole disks beneath block devices through sysfs and checks whether a named disk is
 * among them. DiskUnderlyingDisks follows a device's slaves down through mapped layers and maps a
 * partition to its parent disk; DiskHoldsRunningSystem applies it to the devices behind /, /boot,
 * /usr and block-device swap, and FileLiesOnDisk applies it to a file's file system.
 */
#include "platform/SystemDisk.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/MountTable.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Reads the first line of a sysfs device folder's dev file; false when the file is missing or
// DeviceNumberParse rejects it.
bool SysfsDevice(const fs::path& folder, dev_t& device) {
  std::ifstream in(folder / "dev");
  std::string text;
  return std::getline(in, text) && DeviceNumberParse(text, device);
}

void UnderlyingDisksAdd(dev_t device, std::set<dev_t>& disks, int depth) {
  std::error_code error;
  // canonical resolves the /sys/dev/block link to the device's own folder, whose parent is the
  // disk's folder when the device is a partition. A device that cannot be resolved, or a chain
  // deeper than 16 levels, is recorded as it stands, so the walk always ends.
  const fs::path folder = fs::canonical("/sys/dev/block/" + DeviceNumberText(device), error);
  if (error || depth > 16) {
    disks.insert(device);
    return;
  }
  bool mapped = false;
  // A mapped device lists the devices it sits on under slaves; each is walked in turn, and the
  // device itself is recorded only when none of them yields a device number.
  for (const auto& slave : fs::directory_iterator(folder / "slaves", error)) {
    dev_t below = 0;
    if (SysfsDevice(fs::canonical(slave.path(), error), below)) {
      mapped = true;
      UnderlyingDisksAdd(below, disks, depth + 1);
    }
  }
  if (mapped) return;
  dev_t disk = device;
  // A partition's folder has a partition entry; the disk number then comes from the parent folder,
  // and stays the partition's own when that read fails.
  if (fs::exists(folder / "partition")) SysfsDevice(folder.parent_path(), disk);
  disks.insert(disk);
}

// The device of a mount at /, /boot or /usr, and Use naming that mount.
bool SystemMountDevice(const MountEntry& mount, dev_t& device, std::string& use) {
  const std::string& point = mount.MountPoint;
  if (point != "/" && point != "/boot" && point != "/usr") return false;
  use = "mounted at " + point;
  // Major 0 marks an anonymous device number that belongs to no block device.
  if (major(mount.Device) != 0) {
    device = mount.Device;
    return true;
  }
  // File systems such as btrfs report a device number of their own; their source names the block device.
  struct stat st {};
  if (stat(mount.Source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  device = st.st_rdev;
  return true;
}

// The devices of the mounts and swap areas a running system cannot do without.
std::vector<std::pair<dev_t, std::string>> SystemDevices() {
  std::vector<std::pair<dev_t, std::string>> devices;
  for (const MountEntry& mount : MountTableRead()) {
    dev_t device = 0;
    std::string use;
    if (SystemMountDevice(mount, device, use)) devices.emplace_back(device, use);
  }
  std::ifstream swaps("/proc/swaps");
  std::string header;
  // The first line of /proc/swaps is a header; swap files fail the S_ISBLK test, so only swap on
  // block devices counts.
  std::getline(swaps, header);
  for (std::string line; std::getline(swaps, line);) {
    const std::string name = line.substr(0, line.find_first_of(" \t"));
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) devices.emplace_back(st.st_rdev, "used as swap");
  }
  return devices;
}

}  // namespace

bool MountSystemDevice(const std::string& MountInfoLine, dev_t& Device, std::string& Use) {
  MountEntry mount;
  return MountEntryParse(MountInfoLine, mount) && SystemMountDevice(mount, Device, Use);
}

std::set<dev_t> DiskUnderlyingDisks(dev_t Device) {
  std::set<dev_t> disks;
  UnderlyingDisksAdd(Device, disks, 0);
  return disks;
}

bool FileLiesOnDisk(const std::string& FilePath, const std::string& DiskPath) {
  struct stat file {
  }, disk{};
  if (stat(FilePath.c_str(), &file) != 0 || stat(DiskPath.c_str(), &disk) != 0 || !S_ISBLK(disk.st_mode))
    return false;
  const std::set<dev_t> target = DiskUnderlyingDisks(disk.st_rdev);
  // st_dev is the device of the file system holding the file; any underlying disk shared with the
  // target counts.
  for (dev_t under : DiskUnderlyingDisks(file.st_dev)) {
    if (target.count(under) != 0) return true;
  }
  return false;
}

bool DiskHoldsRunningSystem(const std::string& DiskPath, std::string& Why) {
  struct stat st {};
  if (stat(DiskPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const std::set<dev_t> target = DiskUnderlyingDisks(st.st_rdev);
  // Why names the first system device found on the disk.
  for (const auto& [device, use] : SystemDevices()) {
    for (dev_t disk : DiskUnderlyingDisks(device)) {
      if (target.count(disk) == 0) continue;
      Why = DiskPath + " holds the running system (a partition " + use + ")";
      return true;
    }
  }
  return false;
}

}  // namespace platform

#include "platform/SystemDisk.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool DeviceParse(const std::string& text, dev_t& device) {
  unsigned int ma = 0, mi = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &ma, &mi) != 2) return false;
  device = makedev(ma, mi);
  return true;
}

bool SysfsDevice(const fs::path& folder, dev_t& device) {
  std::ifstream in(folder / "dev");
  std::string text;
  return std::getline(in, text) && DeviceParse(text, device);
}

void UnderlyingDisksAdd(dev_t device, std::set<dev_t>& disks, int depth) {
  std::error_code error;
  const fs::path folder = fs::canonical("/sys/dev/block/" + DeviceText(device), error);
  if (error || depth > 16) {
    disks.insert(device);
    return;
  }
  bool mapped = false;
  for (const auto& slave : fs::directory_iterator(folder / "slaves", error)) {
    dev_t below = 0;
    if (SysfsDevice(fs::canonical(slave.path(), error), below)) {
      mapped = true;
      UnderlyingDisksAdd(below, disks, depth + 1);
    }
  }
  if (mapped) return;
  dev_t disk = device;
  if (fs::exists(folder / "partition")) SysfsDevice(folder.parent_path(), disk);
  disks.insert(disk);
}

// The devices of the mounts and swap areas a running system cannot do without.
std::vector<std::pair<dev_t, std::string>> SystemDevices() {
  std::vector<std::pair<dev_t, std::string>> devices;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    dev_t device = 0;
    std::string use;
    if (MountSystemDevice(line, device, use)) devices.emplace_back(device, use);
  }
  std::ifstream swaps("/proc/swaps");
  std::string header;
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
  std::istringstream fields(MountInfoLine);
  std::string id, parent, number, root, point, field;
  fields >> id >> parent >> number >> root >> point;
  if (point != "/" && point != "/boot" && point != "/usr") return false;
  Use = "mounted at " + point;
  if (DeviceParse(number, Device) && major(Device) != 0) return true;
  // File systems such as btrfs report a device number of their own; their source names the block device.
  while (fields >> field && field != "-") {
  }
  std::string type, source;
  fields >> type >> source;
  struct stat st {};
  if (stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  Device = st.st_rdev;
  return true;
}

std::set<dev_t> DiskUnderlyingDisks(dev_t Device) {
  std::set<dev_t> disks;
  UnderlyingDisksAdd(Device, disks, 0);
  return disks;
}

bool DiskHoldsRunningSystem(const std::string& DiskPath, std::string& Why) {
  struct stat st {};
  if (stat(DiskPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const std::set<dev_t> target = DiskUnderlyingDisks(st.st_rdev);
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

#include "cli/CliDiskClass.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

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
    if (CliMountSystemDevice(line, device, use)) devices.emplace_back(device, use);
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

bool CliMountSystemDevice(const std::string& MountInfoLine, dev_t& Device, std::string& Use) {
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

std::set<dev_t> CliDiskUnderlyingDisks(dev_t Device) {
  std::set<dev_t> disks;
  UnderlyingDisksAdd(Device, disks, 0);
  return disks;
}

bool CliDiskDescribe(const std::string& Path, TCliDisk& Disk, std::string& Error) {
  Disk = TCliDisk();
  Disk.Path = Path;
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
    Error = Path + ": neither a block device nor a disk image file";
    return false;
  }
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  Disk.BlockDevice = S_ISBLK(st.st_mode);
  Disk.Device = Disk.BlockDevice ? st.st_rdev : 0;
  // The drive layer reads and writes the partition table, so it needs the whole disk.
  std::error_code ignored;
  if (Disk.BlockDevice && fs::exists("/sys/dev/block/" + DeviceText(Disk.Device) + "/partition", ignored)) {
    close(fd);
    Error = Path + " is a partition; name the whole disk it belongs to";
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (Disk.BlockDevice && ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  close(fd);
  Disk.Size = static_cast<int64_t>(size);
  if (Disk.Size < 512) {
    Error = Path + ": too small to hold a disk";
    return false;
  }
  return true;
}

bool CliDiskHoldsRunningSystem(const TCliDisk& Disk, std::string& Why) {
  if (!Disk.BlockDevice) return false;
  const std::set<dev_t> target = CliDiskUnderlyingDisks(Disk.Device);
  for (const auto& [device, use] : SystemDevices()) {
    for (dev_t disk : CliDiskUnderlyingDisks(device)) {
      if (target.count(disk) == 0) continue;
      Why = Disk.Path + " holds the running system (a partition " + use + ")";
      return true;
    }
  }
  return false;
}

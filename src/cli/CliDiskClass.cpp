/*
 * Checks that a path from the command line names a whole-disk block device or a regular image
 * file, and fills a TCliDisk with its kind, device number and size.
 */
#include "cli/CliDiskClass.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

}  // namespace

bool CliDiskDescribe(const std::string& Path, TCliDisk& Disk, std::string& Error) {
  // Reset first, so no field of an earlier disk survives a failed call.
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
  // Opened read-only, to prove the path can be read and to ask a block device for its size.
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  Disk.BlockDevice = S_ISBLK(st.st_mode);
  Disk.Device = Disk.BlockDevice ? st.st_rdev : 0;
  // The drive layer reads and writes the partition table, so it needs the whole disk.
  std::error_code ignored;
  // A partition has a partition entry in sysfs; a whole disk does not.
  if (Disk.BlockDevice && fs::exists("/sys/dev/block/" + DeviceText(Disk.Device) + "/partition", ignored)) {
    close(fd);
    Error = Path + " is a partition; name the whole disk it belongs to";
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // For a block device, st_size does not give the device's size, so BLKGETSIZE64 supplies it. A
  // failed ioctl gives 0, which the size check below refuses.
  if (Disk.BlockDevice && ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  close(fd);
  Disk.Size = static_cast<int64_t>(size);
  // Anything under one 512-byte sector cannot hold a boot record.
  if (Disk.Size < 512) {
    Error = Path + ": too small to hold a disk";
    return false;
  }
  return true;
}

// The record of one mount of the kernel's mount table.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

struct MountEntry {
  // The device of the mounted file system; a bind mount repeats the device of the mount it comes from.
  dev_t Device = 0;
  // Mount point and source with the kernel's octal escapes ("\040" for a space) decoded.
  std::string MountPoint;
  std::string Source;
  // The file system type ("ext4", "vfat").
  std::string Type;
};

}  // namespace platform

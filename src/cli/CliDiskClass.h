// What the command line names as SOURCE or TARGET: a block device or a raw disk image file.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

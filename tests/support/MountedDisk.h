// A disk with a mounted file system, as a stick that a desktop has mounted: a loop device over a blank image
// file, formatted as a whole by mkfs.ext4 (the kernel here reads no partition tables of loop devices) and
// mounted in a folder of the test's temporary folder. The destructor unmounts what is still mounted and
// detaches the device, so it must go before the temporary folder does.
#pragma once

#include <cstdint>
#include <string>

#include "support/LoopDevice.h"
#include "support/TempDir.h"

namespace testsupport {

class MountedDisk {
 public:
  MountedDisk(const TempDir& Dir, uint64_t Bytes);
  ~MountedDisk();
  MountedDisk(const MountedDisk&) = delete;
  MountedDisk& operator=(const MountedDisk&) = delete;

  // The disk, e.g. /dev/loop3; empty where none could be made mounted (Reason says why).
  const std::string& Device() const { return loop_.Path(); }
  const std::string& MountPoint() const { return point_; }
  const std::string& Image() const { return image_; }
  const std::string& Reason() const { return reason_; }
  // Whether the file system is still in the mount table.
  bool Mounted() const;
  // The mount as the programs name it: "/dev/loop3 (ext4) mounted at /tmp/velloran-test-x/mnt".
  std::string Text() const;

 private:
  std::string image_;
  LoopDevice loop_;
  std::string point_;
  std::string reason_;
};

}  // namespace testsupport

/*
 * Builds a blank image, attaches a loop device to it, formats it as ext4 and mounts it; any
 * failure sets reason_ instead of throwing. The destructor body unmounts before the member loop_
 * is destroyed and detaches the device.
 */
#include "support/MountedDisk.h"

#include <fstream>

#include "support/FatImageBuilder.h"

namespace testsupport {
namespace {

std::string BlankImage(const TempDir& Dir, uint64_t Bytes) {
  const std::string image = Dir.File("mounted.img");
  BlankDisk(image, Bytes);
  return image;
}

}  // namespace

MountedDisk::MountedDisk(const TempDir& Dir, uint64_t Bytes)
    : image_(BlankImage(Dir, Bytes)), loop_(image_), point_(Dir.File("mnt")) {
  if (loop_.Path().empty()) {
    reason_ = loop_.Reason();
    return;
  }
  std::string output;
  // Each step runs only when the ones before it succeeded, and the mount table is checked as well,
  // so a reported success without a mount still counts as a failure.
  if (RunCommand("mkfs.ext4 -q " + ShellQuote(loop_.Path()) + " 2>&1 && mkdir " + ShellQuote(point_) +
                     " && mount " + ShellQuote(loop_.Path()) + " " + ShellQuote(point_) + " 2>&1",
                 &output) != 0 ||
      !Mounted()) {
    reason_ = "cannot mount a file system here: " + output;
  }
}

MountedDisk::~MountedDisk() {
  // A test that failed half-way may have left it in use; it is let go lazily then.
  if (Mounted() && RunCommand("umount " + ShellQuote(point_) + " 2>/dev/null") != 0) {
    RunCommand("umount -l " + ShellQuote(point_));
  }
}

bool MountedDisk::Mounted() const {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // The mount point is matched with a space on each side, so a longer path that begins with it
    // does not match.
    if (line.find(" " + point_ + " ") != std::string::npos) return true;
  }
  return false;
}

std::string MountedDisk::Text() const { return loop_.Path() + " (ext4) mounted at " + point_; }

}  // namespace testsupport

/*
 * Routes every disk open through a process-wide table that maps canonical disk paths to installed
 * openers, guarded by one mutex. OpenDevice looks the path up and uses the opener it finds, or
 * else opens the real FileBlockDevice. Install changes the table and then has the volume table
 * dismount the disk, so that later mounts pass through the new opener.
 */
#include "platform/BlockDeviceOpener.h"

#include <map>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/FileBlockDevice.h"
#include "platform/VolumeTable.h"

namespace platform {
namespace {

// Keyed by CanonicalDiskPath, so every spelling of a disk path finds the same entry; the pointers
// are not owned here.
struct Installed {
  std::mutex mutex;
  std::map<std::string, BlockDeviceOpener*> openers;
};

// A function-local static is built at first use, and that construction is thread-safe.
Installed& Openers() {
  static Installed installed;
  return installed;
}

}  // namespace

std::shared_ptr<BlockDevice> BlockDeviceOpener::OpenDevice(const std::string& path,
                                                           const BlockDeviceMode& mode, int& error) {
  BlockDeviceOpener* opener = nullptr;
  {
    Installed& installed = Openers();
    std::lock_guard lock(installed.mutex);
    // When nothing is installed, this skips canonicalizing the path.
    if (!installed.openers.empty()) {
      const auto found = installed.openers.find(CanonicalDiskPath(path));
      if (found != installed.openers.end()) opener = found->second;
    }
  }
  // The lock is already released here, so an opener's Open may itself call OpenDevice or OpenReal
  // without deadlocking on this non-recursive mutex.
  return opener != nullptr ? opener->Open(path, mode, error) : OpenReal(path, mode, error);
}

std::shared_ptr<BlockDevice> BlockDeviceOpener::OpenReal(const std::string& path, const BlockDeviceMode& mode,
                                                         int& error) {
  return FileBlockDevice::Open(path, mode, error);
}

void BlockDeviceOpener::Install(const std::string& path, BlockDeviceOpener* opener) {
  {
    Installed& installed = Openers();
    std::lock_guard lock(installed.mutex);
    if (opener == nullptr) {
      installed.openers.erase(CanonicalDiskPath(path));
    } else {
      installed.openers[CanonicalDiskPath(path)] = opener;
    }
  }
  // Dismounting happens outside the lock, and its Exception is swallowed, so the installation
  // stays in place in every case.
  try {
    VolumeTable::Instance().DismountDisk(path);
  } catch (const Exception&) {
    // The device that goes could not take what was left to flush; it is lost with it, as with a pulled stick.
  }
}

}  // namespace platform

// The one place where a disk path becomes a block device. The raw-disk layer and the volume table (and so
// the FAT driver under every drive path) open their disks here, never by themselves.
//
// By default a disk path opens the real device (FileBlockDevice). A test that wants the real engine to run
// against a device of its own choosing installs an opener for that one disk path: every later open of the
// disk in this process, by any layer and any thread, goes to it, while other disks open as usual. The
// installed opener may open the real device itself (BlockDeviceOpener::OpenReal) and wrap it.
#pragma once

#include <memory>
#include <string>

#include "platform/BlockDevice.h"
#include "platform/BlockDeviceHeaders.h"

namespace platform {

class BlockDeviceOpener {
 public:
  virtual ~BlockDeviceOpener() = default;
  // Null with error set (an errno value) when the disk cannot be opened as asked.
  virtual std::shared_ptr<BlockDevice> Open(const std::string& path, const BlockDeviceMode& mode,
                                            int& error) = 0;

  // Opens the disk through the opener installed for it, else as the real device.
  static std::shared_ptr<BlockDevice> OpenDevice(const std::string& path, const BlockDeviceMode& mode,
                                                 int& error);
  static std::shared_ptr<BlockDevice> OpenReal(const std::string& path, const BlockDeviceMode& mode,
                                               int& error);
  // Sends every later open of the disk (any spelling of its path) to opener, which must outlive the
  // installation; a null opener restores the real device. The volume table lets go of the disk, so that its
  // drive letters mount anew through the opener; raw-disk handles opened before keep their device.
  static void Install(const std::string& path, BlockDeviceOpener* opener);
};

}  // namespace platform

// A loop device attached to an image file for the life of the object, with its partitions scanned by the
// kernel; the destructor detaches it, so a test that fails half-way leaks no device.
#pragma once

#include <string>

namespace testsupport {

class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // The device, e.g. /dev/loop3; empty where none could be attached (no root, no loop devices).
  const std::string& Path() const { return path_; }
  // Why none was attached.
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace testsupport

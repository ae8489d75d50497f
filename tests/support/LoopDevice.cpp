#include "support/LoopDevice.h"

#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace testsupport {

LoopDevice::LoopDevice(const std::string& image) {
  std::string output;
  if (RunCommand("losetup --find --show --partscan " + ShellQuote(image) + " 2>&1", &output) != 0) {
    reason_ = "no loop device can be attached here: " + output;
    return;
  }
  // A warning (a file that is no whole number of sectors) may come before the device's path.
  const size_t at = output.find("/dev/");
  if (at == std::string::npos) {
    reason_ = "losetup named no device: " + output;
    return;
  }
  path_ = output.substr(at, output.find('\n', at) - at);
}

LoopDevice::~LoopDevice() {
  if (!path_.empty()) RunCommand("losetup --detach " + ShellQuote(path_));
}

}  // namespace testsupport

// A virtual X display (Xvfb, 1024x768, 24 bits) of the test's own, ready for clients once constructed and
// shut down with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY, ":<number>".
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  pid_t server_ = -1;
};

}  // namespace testsupport

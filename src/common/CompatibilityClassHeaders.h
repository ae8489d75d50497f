// Records of the list of known system versions. On Linux a version is the kernel's major.minor.patch.
#pragma once

#include <cstdint>

struct WindowsInfoRecord {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;
};

struct TCompabilityFlagsRecord {
  bool Compatable = false;
  bool Tested = false;
};

struct TCompabilityArrayRecord {
  WindowsInfoRecord WindowsInfo;
  TCompabilityFlagsRecord CompabilityFlags;
};

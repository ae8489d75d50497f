// Records of the re-installation of SYSLINUX's sector pointers on a restored volume.
#pragma once

#include <string>

enum class TSyslinuxResult : uint8_t {
  NotSyslinux,  // no patch area in the file, or a boot sector that is not SYSLINUX's: nothing to do
  Reinstalled,  // the pointers name the file's new sectors
  Damaged       // a patch area that does not check out; the file and boot sector are left as they are
};

struct TSyslinuxOutcome {
  TSyslinuxResult Result = TSyslinuxResult::NotSyslinux;
  std::string Text;  // what was re-installed, or why not
};

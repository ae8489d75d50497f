// SYSLINUX finds its ldlinux.sys by sector addresses kept in the partition's boot sector (the first
// sector) and in the file's own patch area (the extents of the rest and the two sectors of the auxiliary
// data vector), guarded by a checksum. A restore puts the file elsewhere; this re-installs those pointers
// for the file's new place, as SYSLINUX's installer would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/SyslinuxWorksHeaders.h"

class TSyslinuxWorks {
 public:
  // Patches File (the bytes of ldlinux.sys) and BootSector for the file's sectors (512-byte sectors from
  // the partition's start, in file order). Changes nothing unless the result is Reinstalled.
  static TSyslinuxOutcome Patch(std::vector<uint8_t>& File, const std::vector<uint64_t>& Sectors,
                                std::vector<uint8_t>& BootSector);
  // Re-installs the pointers for File (a drive path) on the restored volume of the drive: patches the file
  // and, once the volume is dismounted, the boot sector and FAT32's backup boot sector.
  static TSyslinuxOutcome Reinstall(const std::string& PhysicalDrivePath, const std::string& File);
};

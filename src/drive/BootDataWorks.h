// Reads what a drive's stored boot data tells beyond its bytes: the identity of the volume (serial number
// and label, which boot loaders and systems use to find their medium) and the boot loader it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/BootDataWorksHeaders.h"
#include "drive/DiskFormatClassHeaders.h"

class TBootDataWorks {
 public:
  // A FAT32 boot sector: no fixed root folder and no 16-bit FAT size. FAT16 otherwise.
  static bool FAT32Layout(const std::vector<uint8_t>& BootSector);
  // The serial number and label of the extended boot record; unknown serial and "NO NAME" without one.
  static TVolumeIdentity VolumeIdentityGet(const std::vector<uint8_t>& BootSector);
  static TBootLoaderKind LoaderRecognise(const TBootCodesExport& BootCodes);
  static std::string LoaderName(TBootLoaderKind Kind);
  // "1A2B-3C4D", as systems show FAT serial numbers.
  static std::string SerialNumberText(uint32_t SerialNumber);
};

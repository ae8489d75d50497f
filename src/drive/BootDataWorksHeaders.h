// Records of what the stored boot data of a drive tells: the volume's identity and its boot loader.
#pragma once

#include <array>
#include <cstdint>

// The serial number and label a FAT boot sector carries. A volume without a label says "NO NAME".
struct TVolumeIdentity {
  bool SerialNumberKnown = false;
  uint32_t SerialNumber = 0;
  std::array<char, 11> VolumeLabel{'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
  bool Labelled() const { return VolumeLabel != TVolumeIdentity().VolumeLabel; }
};

// The loader that starts a drive, as far as its boot data shows it.
enum class TBootLoaderKind : uint8_t {
  Grub,      // GRUB's boot code in the master boot record, its core image in the sectors after it
  Syslinux,  // SYSLINUX's boot sector, which loads ldlinux.sys from the volume
  PlainFat,  // the boot code of the FAT boot sector itself (a formatter's, or another system's)
  Unknown
};

#include "drive/BootDataWorks.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/LittleEndian.h"

namespace {

constexpr uint8_t kExtendedBootSignature = 0x29;
// An extended boot record of old systems: the serial number without label and file system type.
constexpr uint8_t kShortExtendedBootSignature = 0x28;

bool Contains(const std::vector<uint8_t>& bytes, size_t from, size_t to, std::string_view text) {
  to = std::min(to, bytes.size());
  if (from >= to) return false;
  return std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to), text.begin(),
                     text.end()) != bytes.begin() + static_cast<std::ptrdiff_t>(to);
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// A jump to the boot code, 512-byte sectors and the boot signature.
bool FatBootSector(const std::vector<uint8_t>& sector) {
  return sector.size() >= 512 && (sector[0] == 0xEB || sector[0] == 0xE9) &&
         platform::Le16(sector.data() + 11) == 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

// Characters a short name may hold, padded with blanks; a label of blanks alone is no label. Anything else
// (a damaged boot sector) would make a root entry that checkers remove.
bool LabelValid(const std::array<char, 11>& label) {
  if (label[0] == ' ') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
  });
}

}  // namespace

bool TBootDataWorks::FAT32Layout(const std::vector<uint8_t>& BootSector) {
  return BootSector.size() >= 90 && platform::Le16(BootSector.data() + 17) == 0 &&
         platform::Le16(BootSector.data() + 22) == 0;
}

TVolumeIdentity TBootDataWorks::VolumeIdentityGet(const std::vector<uint8_t>& BootSector) {
  TVolumeIdentity identity;
  if (BootSector.size() < 90) return identity;
  const size_t record = FAT32Layout(BootSector) ? 66 : 38;
  const uint8_t signature = BootSector[record];
  if (signature != kExtendedBootSignature && signature != kShortExtendedBootSignature) return identity;
  identity.SerialNumberKnown = true;
  identity.SerialNumber = platform::Le32(BootSector.data() + record + 1);
  if (signature != kExtendedBootSignature) return identity;
  std::array<char, 11> label{};
  std::copy_n(BootSector.begin() + static_cast<std::ptrdiff_t>(record + 5), label.size(), label.begin());
  if (LabelValid(label)) identity.VolumeLabel = label;
  return identity;
}

TBootLoaderKind TBootDataWorks::LoaderRecognise(const TBootCodesExport& BootCodes) {
  // GRUB's boot code names itself in its error message; it loads the core image from the sectors after it.
  if (Contains(BootCodes.MBRBase, 0, 440, "GRUB ") && !AllZero(BootCodes.MBRExtended))
    return TBootLoaderKind::Grub;
  const std::vector<uint8_t>& boot = BootCodes.PartitionBootCodeFirst;
  if (!FatBootSector(boot)) return TBootLoaderKind::Unknown;
  // The installer names the boot sector; a restored one keeps at least its message.
  if (Contains(boot, 3, 11, "SYSLINUX") || Contains(boot, 90, 510, "Boot error\r\n"))
    return TBootLoaderKind::Syslinux;
  return TBootLoaderKind::PlainFat;
}

std::string TBootDataWorks::LoaderName(TBootLoaderKind Kind) {
  switch (Kind) {
    case TBootLoaderKind::Grub:
      return "GRUB (core image in the sectors after the master boot record)";
    case TBootLoaderKind::Syslinux:
      return "SYSLINUX (ldlinux.sys on the volume)";
    case TBootLoaderKind::PlainFat:
      return "plain FAT boot sector";
    case TBootLoaderKind::Unknown:
      break;
  }
  return "unknown";
}

std::string TBootDataWorks::SerialNumberText(uint32_t SerialNumber) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", SerialNumber >> 16, SerialNumber & 0xFFFF);
  return text;
}

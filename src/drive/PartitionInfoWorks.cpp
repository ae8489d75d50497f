/*
 * Names partitions for display: TypeText turns a partition type byte into hex text plus a known
 * name. VolumeLabel finds a FAT or ext volume label in a volume's first bytes, and VolumeLabelRead
 * reads those bytes from a raw disk at a given sector.
 */
#include "drive/PartitionInfoWorks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/RawDisk.h"
#include "platform/Strings.h"

namespace {

constexpr size_t kVolumeStartBytes = 1536;
constexpr size_t kExtSuperblock = 1024;

}  // namespace

std::string TPartitionInfoWorks::TypeText(uint8_t PartitionType) {
  static const std::pair<uint8_t, const char*> kNames[] = {
      {0x01, "FAT12"},         {0x04, "FAT16, under 32 MiB"},
      {0x05, "extended"},      {0x06, "FAT16"},
      {0x07, "NTFS or exFAT"}, {0x0B, "FAT32"},
      {0x0C, "FAT32"},         {0x0E, "FAT16"},
      {0x0F, "extended"},      {0x82, "Linux swap"},
      {0x83, "Linux"},         {0x8E, "Linux LVM"},
      {0xEE, "GPT"},           {0xEF, "EFI system"}};
  // Keeps the last two characters of Hex8's text, so 0x83 gives "0x83" before " (Linux)" is
  // appended; a type missing from kNames gets no name.
  std::string text = "0x" + platform::Hex8(PartitionType).substr(6);
  for (const auto& [type, name] : kNames) {
    if (type == PartitionType) text += std::string(" (") + name + ")";
  }
  return text;
}

std::string TPartitionInfoWorks::VolumeLabel(const std::vector<uint8_t>& Start) {
  // This minimum guarantees that every offset read below lies inside Start.
  if (Start.size() < kVolumeStartBytes) return {};
  const auto text = [&](size_t At, size_t Length) {
    std::string label(Start.begin() + static_cast<std::ptrdiff_t>(At),
                      Start.begin() + static_cast<std::ptrdiff_t>(At + Length));
    // Cuts at the first NUL and then drops trailing spaces; FAT's "NO NAME" placeholder counts as
    // no label.
    label.erase(std::find(label.begin(), label.end(), '\0'), label.end());
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label == "NO NAME" ? std::string() : label;
  };
  const auto holds = [&](size_t At, const char* Magic) {
    return std::equal(Magic, Magic + std::strlen(Magic), Start.begin() + static_cast<std::ptrdiff_t>(At));
  };
  const bool bootSignature = Start[510] == 0x55 && Start[511] == 0xAA;
  // The FAT32 type text sits at 82 and the FAT12/16 text at 54 ("FAT1" matches both), and each
  // needs the 0x55 0xAA signature. If neither matches, the ext superblock at byte 1024 is tested
  // for its magic at offset 56.
  if (bootSignature && holds(82, "FAT32")) return text(71, 11);
  if (bootSignature && holds(54, "FAT1")) return text(43, 11);
  if (Start[kExtSuperblock + 56] == 0x53 && Start[kExtSuperblock + 57] == 0xEF)
    return text(kExtSuperblock + 120, 16);
  return {};
}

std::string TPartitionInfoWorks::VolumeLabelRead(const std::string& Disk, uint64_t FirstSector) {
  std::vector<uint8_t> start(kVolumeStartBytes, 0);
  const platform::RawHandle handle = platform::RawDiskOpen(Disk, platform::RawOpenMode::ReadShared);
  size_t done = 0;
  // The volume starts FirstSector * 512 bytes into the disk; a failed seek or read gives an empty
  // label.
  const bool read = platform::RawSetPosition(handle, static_cast<int64_t>(FirstSector * 512)) &&
                    platform::RawRead(handle, start.data(), start.size(), done);
  platform::RawClose(handle);
  return read ? VolumeLabel(start) : std::string();
}

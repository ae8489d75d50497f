#include "drive/SyslinuxWorks.h"

#include <memory>

#include "drive/BootDataWorks.h"
#include "platform/FileApi.h"
#include "platform/RawDisk.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatFileSystem.h"

namespace {

constexpr uint32_t kSyslinuxMagic = 0x3EB202FE;
constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kExtentBytes = 10;
// An extent is read with one BIOS call, which moves less than 64 KiB.
constexpr uint64_t kExtentSectorsMax = 65536 / kSectorBytes - 1;
constexpr uint16_t kAdvSectors = 2;

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  for (size_t i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Extent {
  uint64_t Lba = 0;
  uint16_t Length = 0;
};

// Runs of consecutive sectors, as SYSLINUX's installer makes them.
std::vector<Extent> ExtentsOf(const std::vector<uint64_t>& sectors, size_t first, size_t count) {
  std::vector<Extent> extents;
  for (size_t i = first; i < first + count; ++i) {
    if (!extents.empty()) {
      Extent& last = extents.back();
      if (sectors[i] == last.Lba + last.Length && last.Length < kExtentSectorsMax) {
        ++last.Length;
        continue;
      }
    }
    extents.push_back({sectors[i], 1});
  }
  return extents;
}

TSyslinuxOutcome Outcome(TSyslinuxResult Result, const std::string& Text) { return {Result, Text}; }

}  // namespace

TSyslinuxOutcome TSyslinuxWorks::Patch(std::vector<uint8_t>& File, const std::vector<uint64_t>& Sectors,
                                       std::vector<uint8_t>& BootSector) {
  size_t area = 0;
  while (area + 24 <= File.size() && Get32(File, area) != kSyslinuxMagic) area += 4;
  if (area + 24 > File.size()) return Outcome(TSyslinuxResult::NotSyslinux, "ldlinux.sys has no patch area");
  const auto damaged = [](const std::string& why) {
    return Outcome(TSyslinuxResult::Damaged, "the patch area of ldlinux.sys " + why);
  };
  const uint16_t dataSectors = Get16(File, area + 8);
  const uint16_t advSectors = Get16(File, area + 10);
  const uint32_t dwords = Get32(File, area + 12);
  const size_t epa = Get16(File, area + 22);
  if (uint64_t(dwords) * 4 > File.size() || area + 20 > uint64_t(dwords) * 4) return damaged("has a wrong length");
  uint32_t sum = 0;
  for (uint32_t i = 0; i < dwords; ++i) sum += Get32(File, size_t(i) * 4);
  if (sum != kSyslinuxMagic) return damaged("has a wrong checksum");
  if (epa + 20 > File.size()) return damaged("points outside the file");
  const size_t advPointers = Get16(File, epa);
  const size_t extentsAt = Get16(File, epa + 10);
  const size_t extentsRoom = Get16(File, epa + 12);
  const size_t firstLow = Get16(File, epa + 14);
  const size_t firstHigh = Get16(File, epa + 16);
  if (advPointers + 16 > File.size() || extentsAt + extentsRoom * kExtentBytes > File.size() ||
      firstLow + 4 > BootSector.size() || firstHigh + 4 > BootSector.size() || firstLow < 90 || firstHigh < 90) {
    return damaged("points outside the file or the boot sector");
  }
  if (advSectors != kAdvSectors || dataSectors < 1 || size_t(dataSectors) + advSectors != Sectors.size()) {
    return damaged("does not match the file's " + std::to_string(Sectors.size()) + " sectors");
  }
  const std::vector<Extent> extents = ExtentsOf(Sectors, 1, dataSectors - 1u);
  if (extents.size() > extentsRoom) {
    return damaged("has room for " + std::to_string(extentsRoom) + " extents, the file needs " +
                   std::to_string(extents.size()));
  }

  for (size_t i = 0; i < extentsRoom; ++i) {
    const Extent extent = i < extents.size() ? extents[i] : Extent{};
    Put64(File, extentsAt + i * kExtentBytes, extent.Lba);
    Put16(File, extentsAt + i * kExtentBytes + 8, extent.Length);
  }
  Put64(File, advPointers, Sectors[dataSectors]);
  Put64(File, advPointers + 8, Sectors[dataSectors + 1u]);
  Put32(File, area + 16, 0);
  uint32_t checksum = kSyslinuxMagic;
  for (uint32_t i = 0; i < dwords; ++i) checksum -= Get32(File, size_t(i) * 4);
  Put32(File, area + 16, checksum);
  Put32(BootSector, firstLow, static_cast<uint32_t>(Sectors[0]));
  Put32(BootSector, firstHigh, static_cast<uint32_t>(Sectors[0] >> 32));
  return Outcome(TSyslinuxResult::Reinstalled, "first sector " + std::to_string(Sectors[0]) + ", " +
                                                   std::to_string(extents.size()) + " extents, auxiliary data at " +
                                                   std::to_string(Sectors[dataSectors]));
}

TSyslinuxOutcome TSyslinuxWorks::Reinstall(const std::string& PhysicalDrivePath, const std::string& File) {
  platform::FindData found;
  if (!platform::FindEntry(File, platform::kSearchAnyFile, found)) {
    return Outcome(TSyslinuxResult::NotSyslinux, File + " is not on the drive");
  }
  std::vector<uint8_t> bytes(found.Size);
  {
    platform::FileStream stream(File, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (stream.Read(bytes.data(), bytes.size()) != bytes.size()) {
      return Outcome(TSyslinuxResult::Damaged, File + " could not be read back");
    }
  }
  const std::vector<uint64_t> sectors =
      platform::VolumeTable::Instance().Mount(File[0])->FileSectors(File);

  const platform::RawHandle volume = platform::RawVolumeOpen(PhysicalDrivePath, platform::RawOpenMode::ReadShared);
  std::vector<uint8_t> boot(kSectorBytes);
  size_t done = 0;
  const bool read = volume != platform::RawHandleInvalid && platform::RawRead(volume, boot.data(), boot.size(), done) &&
                    done == boot.size();
  if (volume != platform::RawHandleInvalid) platform::RawClose(volume);
  if (!read) return Outcome(TSyslinuxResult::Damaged, "the boot sector of " + PhysicalDrivePath + " could not be read");

  TSyslinuxOutcome outcome = Patch(bytes, sectors, boot);
  if (outcome.Result != TSyslinuxResult::Reinstalled) return outcome;

  // The file is read-only, hidden and system, and keeps its times.
  platform::SetFileAttributes(File, platform::FILE_ATTRIBUTE_NORMAL);
  {
    platform::FileStream stream(File, platform::fmOpenReadWrite | platform::fmShareExclusive);
    stream.Write(bytes.data(), bytes.size());
  }
  platform::SetFileTimes(File, &found.CreationTime, &found.LastAccessTime, &found.LastWriteTime);
  platform::SetFileAttributes(File, found.Attributes);
  platform::VolumeTable::Instance().DismountDisk(PhysicalDrivePath);

  const platform::RawHandle writable =
      platform::RawVolumeOpen(PhysicalDrivePath, platform::RawOpenMode::ReadWriteExclusive);
  bool written = writable != platform::RawHandleInvalid;
  std::vector<uint64_t> copies = {0};
  if (TBootDataWorks::FAT32Layout(boot) && Get16(boot, 50) != 0) copies.push_back(Get16(boot, 50));
  for (uint64_t sector : copies) {
    written = written && platform::RawSetPosition(writable, static_cast<int64_t>(sector * kSectorBytes)) &&
              platform::RawWrite(writable, boot.data(), boot.size(), done) && done == boot.size();
  }
  if (writable != platform::RawHandleInvalid) written = platform::RawClose(writable) && written;
  if (!written) {
    return Outcome(TSyslinuxResult::Damaged, "the boot sector of " + PhysicalDrivePath + " could not be written");
  }
  return outcome;
}

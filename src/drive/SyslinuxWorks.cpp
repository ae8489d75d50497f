/*
 * Re-points a SYSLINUX installation at the sectors its ldlinux.sys occupies after a restore. Patch
 * checks the file's patch area by its magic and checksum, writes the extent list and the two
 * auxiliary-data sector numbers into the file, recomputes the checksum and puts the first sector's
 * number into a boot sector copy. Reinstall gathers the file bytes, sector list and boot sector,
 * then calls Patch. It writes the file back with its times and attributes and, after dismounting,
 * writes the boot sector and any FAT32 backup.
 */
#include "drive/SyslinuxWorks.h"

#include <memory>

#include "drive/BootDataWorks.h"
#include "platform/FileApi.h"
#include "platform/LittleEndian.h"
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

struct Extent {
  uint64_t Lba = 0;
  uint16_t Length = 0;
};

// Runs of consecutive sectors, as SYSLINUX's installer makes them.
std::vector<Extent> ExtentsOf(const std::vector<uint64_t>& sectors, size_t first, size_t count) {
  // Example: sectors 100, 101, 102, 200 give extents {100, 3} and {200, 1}; a run is also cut at
  // 127 sectors, the kExtentSectorsMax cap.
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
  // Scans dword-aligned offsets for the magic, requiring 24 header bytes after it; the first match
  // is taken.
  size_t area = 0;
  while (area + 24 <= File.size() && platform::Le32(File.data() + area) != kSyslinuxMagic) area += 4;
  if (area + 24 > File.size()) return Outcome(TSyslinuxResult::NotSyslinux, "ldlinux.sys has no patch area");
  const auto damaged = [](const std::string& why) {
    return Outcome(TSyslinuxResult::Damaged, "the patch area of ldlinux.sys " + why);
  };
  const uint16_t dataSectors = platform::Le16(File.data() + area + 8);
  const uint16_t advSectors = platform::Le16(File.data() + area + 10);
  const uint32_t dwords = platform::Le32(File.data() + area + 12);
  const size_t epa = platform::Le16(File.data() + area + 22);
  // The summed region, dwords * 4 bytes, must lie inside the file and reach past the checksum
  // field at area + 16.
  if (uint64_t(dwords) * 4 > File.size() || area + 20 > uint64_t(dwords) * 4)
    return damaged("has a wrong length");
  uint32_t sum = 0;
  // The sum wraps modulo 2^32; a sound file sums to the magic itself.
  for (uint32_t i = 0; i < dwords; ++i) sum += platform::Le32(File.data() + size_t(i) * 4);
  if (sum != kSyslinuxMagic) return damaged("has a wrong checksum");
  if (epa + 20 > File.size()) return damaged("points outside the file");
  const size_t advPointers = platform::Le16(File.data() + epa);
  const size_t extentsAt = platform::Le16(File.data() + epa + 10);
  const size_t extentsRoom = platform::Le16(File.data() + epa + 12);
  const size_t firstLow = platform::Le16(File.data() + epa + 14);
  const size_t firstHigh = platform::Le16(File.data() + epa + 16);
  // Every offset the writes below use is bounds-checked here, and boot sector offsets under 90 are
  // refused. All failures therefore return before anything is changed.
  if (advPointers + 16 > File.size() || extentsAt + extentsRoom * kExtentBytes > File.size() ||
      firstLow + 4 > BootSector.size() || firstHigh + 4 > BootSector.size() || firstLow < 90 ||
      firstHigh < 90) {
    return damaged("points outside the file or the boot sector");
  }
  // Sectors must be the data sectors followed by exactly two auxiliary-data sectors; since
  // dataSectors is at least 1, dataSectors - 1 below cannot wrap.
  if (advSectors != kAdvSectors || dataSectors < 1 || size_t(dataSectors) + advSectors != Sectors.size()) {
    return damaged("does not match the file's " + std::to_string(Sectors.size()) + " sectors");
  }
  // Sector 0 goes into the boot sector, so the extents cover sectors 1 through dataSectors - 1.
  const std::vector<Extent> extents = ExtentsOf(Sectors, 1, dataSectors - 1u);
  if (extents.size() > extentsRoom) {
    return damaged("has room for " + std::to_string(extentsRoom) + " extents, the file needs " +
                   std::to_string(extents.size()));
  }

  // Slots past the file's extents are zeroed so no stale extent remains.
  for (size_t i = 0; i < extentsRoom; ++i) {
    const Extent extent = i < extents.size() ? extents[i] : Extent{};
    platform::PutLe64(File.data() + extentsAt + i * kExtentBytes, extent.Lba);
    platform::PutLe16(File.data() + extentsAt + i * kExtentBytes + 8, extent.Length);
  }
  platform::PutLe64(File.data() + advPointers, Sectors[dataSectors]);
  platform::PutLe64(File.data() + advPointers + 8, Sectors[dataSectors + 1u]);
  // Zeroing the field first lets the new value be the magic minus the sum of everything else. If
  // the other dwords sum to S, the field gets magic - S and the whole sum equals the magic again.
  platform::PutLe32(File.data() + area + 16, 0);
  uint32_t checksum = kSyslinuxMagic;
  for (uint32_t i = 0; i < dwords; ++i) checksum -= platform::Le32(File.data() + size_t(i) * 4);
  platform::PutLe32(File.data() + area + 16, checksum);
  // The first sector's 64-bit number is split into low and high 32-bit halves at the two offsets
  // taken from the extended patch area.
  platform::PutLe32(BootSector.data() + firstLow, static_cast<uint32_t>(Sectors[0]));
  platform::PutLe32(BootSector.data() + firstHigh, static_cast<uint32_t>(Sectors[0] >> 32));
  return Outcome(TSyslinuxResult::Reinstalled,
                 "first sector " + std::to_string(Sectors[0]) + ", " + std::to_string(extents.size()) +
                     " extents, auxiliary data at " + std::to_string(Sectors[dataSectors]));
}

TSyslinuxOutcome TSyslinuxWorks::Reinstall(const std::string& PhysicalDrivePath, const std::string& File) {
  platform::FindData found;
  // FindEntry supplies the buffer size, plus the times and attributes restored after the write.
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
  // File[0] selects the mounted volume; FileSectors gives the file's sectors in file order, as
  // Patch expects.
  const std::vector<uint64_t> sectors = platform::VolumeTable::Instance().Mount(File[0])->FileSectors(File);

  const platform::RawHandle volume =
      platform::RawVolumeOpen(PhysicalDrivePath, platform::RawOpenMode::ReadShared);
  std::vector<uint8_t> boot(kSectorBytes);
  size_t done = 0;
  const bool read = volume != platform::RawHandleInvalid &&
                    platform::RawRead(volume, boot.data(), boot.size(), done) && done == boot.size();
  if (volume != platform::RawHandleInvalid) platform::RawClose(volume);
  if (!read)
    return Outcome(TSyslinuxResult::Damaged,
                   "the boot sector of " + PhysicalDrivePath + " could not be read");

  // Only the in-memory copies are patched here; nothing reaches disk unless Patch reports
  // Reinstalled.
  TSyslinuxOutcome outcome = Patch(bytes, sectors, boot);
  if (outcome.Result != TSyslinuxResult::Reinstalled) return outcome;

  // The file is read-only, hidden and system, and keeps its times.
  if (!platform::SetFileAttributes(File, platform::FILE_ATTRIBUTE_NORMAL)) {
    return Outcome(TSyslinuxResult::Damaged, File + " could not be made writable");
  }
  {
    platform::FileStream stream(File, platform::fmOpenReadWrite | platform::fmShareExclusive);
    stream.Write(bytes.data(), bytes.size());
  }
  if (!platform::SetFileTimes(File, &found.CreationTime, &found.LastAccessTime, &found.LastWriteTime) ||
      !platform::SetFileAttributes(File, found.Attributes)) {
    return Outcome(TSyslinuxResult::Damaged,
                   "the times and attributes of " + File + " could not be restored");
  }
  // The boot sector is written only after the disk's volumes are dismounted and the volume is
  // reopened exclusively.
  platform::VolumeTable::Instance().DismountDisk(PhysicalDrivePath);

  const platform::RawHandle writable =
      platform::RawVolumeOpen(PhysicalDrivePath, platform::RawOpenMode::ReadWriteExclusive);
  bool written = writable != platform::RawHandleInvalid;
  std::vector<uint64_t> copies = {0};
  // On FAT32 the word at byte 50 names the backup boot sector, which gets the same patched copy;
  // zero means there is none.
  if (TBootDataWorks::FAT32Layout(boot) && platform::Le16(boot.data() + 50) != 0)
    copies.push_back(platform::Le16(boot.data() + 50));
  for (uint64_t sector : copies) {
    // Once a write fails, the && chain skips the remaining copies.
    written = written && platform::RawSetPosition(writable, static_cast<int64_t>(sector * kSectorBytes)) &&
              platform::RawWrite(writable, boot.data(), boot.size(), done) && done == boot.size();
  }
  // A failed close also counts as a failed write.
  if (writable != platform::RawHandleInvalid) written = platform::RawClose(writable) && written;
  if (!written) {
    return Outcome(TSyslinuxResult::Damaged,
                   "the boot sector of " + PhysicalDrivePath + " could not be written");
  }
  return outcome;
}

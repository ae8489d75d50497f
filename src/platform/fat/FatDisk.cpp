#include "platform/fat/FatDisk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/BlockDevice.h"
#include "platform/FileApiHeaders.h"

namespace platform {

FatDisk::FatDisk(std::shared_ptr<BlockDevice> device, std::shared_ptr<BlockDevice> medium, bool writable,
                 const std::string& diskPath, uint64_t offset, uint64_t length)
    : diskPath_(diskPath),
      offset_(offset),
      length_(length),
      device_(std::move(device)),
      medium_(std::move(medium)),
      writable_(writable) {
  uint64_t diskSize = 0;
  if (const int error = device_->Size(diskSize); error != 0) {
    throw EFOpenError("Cannot open the disk " + diskPath + ": " + std::strerror(error));
  }
  length_ = offset_ >= diskSize ? 0 : std::min(length_, diskSize - offset_);
}

FatDisk::~FatDisk() = default;

void FatDisk::CheckRange(uint64_t position, size_t count) const {
  if (position > length_ || count > length_ - position) {
    throw EVolumeDamaged("The volume on " + diskPath_ + " is damaged or truncated: byte " +
                         std::to_string(position) + " lies beyond its end");
  }
}

std::string FatDisk::Where(uint64_t position) const {
  return "sector " + std::to_string((offset_ + position) / 512) + " of the disk " + diskPath_;
}

void FatDisk::ReadFrom(BlockDevice& device, uint64_t position, void* buffer, size_t count) {
  CheckRange(position, count);
  size_t done = 0;
  const int error = device.ReadAt(offset_ + position, buffer, count, done);
  if (error != 0) throw EReadError("Cannot read " + Where(position + done) + ": " + std::strerror(error));
  if (done < count) throw EVolumeDamaged("The volume on " + diskPath_ + " is truncated");
}

void FatDisk::Read(uint64_t position, void* buffer, size_t count) {
  ReadFrom(*device_, position, buffer, count);
}

// Unbuffered reads take whole sectors; a file's bytes lie in whole sectors of its clusters.
void FatDisk::ReadData(uint64_t position, void* buffer, size_t count) {
  if (!written_) return ReadFrom(*device_, position, buffer, count);
  constexpr uint64_t kSector = 512;
  const uint64_t first = position / kSector * kSector;
  const uint64_t end = (position + count + kSector - 1) / kSector * kSector;
  if (first == position && end == position + count) return ReadFrom(*medium_, position, buffer, count);
  std::vector<uint8_t> sectors(static_cast<size_t>(end - first));
  ReadFrom(*medium_, first, sectors.data(), sectors.size());
  std::memcpy(buffer, sectors.data() + (position - first), count);
}

void FatDisk::Write(uint64_t position, const void* buffer, size_t count) {
  CheckRange(position, count);
  if (!writable_) throw EWriteError("Cannot write the disk " + diskPath_ + ": it is read-only");
  written_ = true;
  size_t done = 0;
  const int error = device_->WriteAt(offset_ + position, buffer, count, done);
  if (error != 0) throw EWriteError("Cannot write " + Where(position + done) + ": " + std::strerror(error));
  if (done < count) {
    throw EWriteError("Cannot write " + Where(position + done) + ": the disk took only " +
                      std::to_string(done) + " of " + std::to_string(count) + " bytes");
  }
}

void FatDisk::Sync() {
  if (!writable_) return;
  if (const int error = device_->Flush(); error != 0) {
    throw EWriteError("Cannot flush the disk " + diskPath_ + ": " + std::strerror(error));
  }
}

}  // namespace platform

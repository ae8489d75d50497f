#include "platform/fat/FatDisk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/BlockDevice.h"
#include "platform/FileApiHeaders.h"

namespace platform {
namespace {

constexpr uint64_t kSector = 512;
// How far a read of a file's bytes from the medium takes the medium at once.
constexpr uint64_t kWindowBytes = 2 << 20;
// How much is written before it is sent on its way to the medium.
constexpr uint64_t kWriteBackBytes = 1 << 20;

uint64_t SectorsEnd(uint64_t position) { return (position + kSector - 1) / kSector * kSector; }

}  // namespace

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

// Unbuffered reads take whole sectors; a file's bytes lie in whole sectors of its clusters. A read as large
// as the window goes straight to the medium.
void FatDisk::ReadData(uint64_t position, void* buffer, size_t count) {
  if (!written_) return ReadFrom(*device_, position, buffer, count);
  CheckRange(position, count);
  const uint64_t end = position + count;
  const uint64_t first = position / kSector * kSector;
  const uint64_t needed = SectorsEnd(end);
  if (needed - first >= kWindowBytes) {
    if (first == position && needed == end) return ReadFrom(*medium_, position, buffer, count);
    std::vector<uint8_t> sectors(static_cast<size_t>(needed - first));
    ReadFrom(*medium_, first, sectors.data(), sectors.size());
    std::memcpy(buffer, sectors.data() + (position - first), count);
    return;
  }
  if (position < windowStart_ || end > windowStart_ + windowLength_) {
    const uint64_t ahead =
        std::min({first + kWindowBytes, SectorsEnd(writtenEnd_), length_ / kSector * kSector});
    WindowFill(first, std::max(needed, ahead), needed);
  }
  std::memcpy(buffer, window_.data() + (position - windowStart_), count);
}

// A failure in the part read ahead is no failure of this read: then only what was asked is read, so that
// an error names the sector of the file that was read.
void FatDisk::WindowFill(uint64_t first, uint64_t end, uint64_t needed) {
  windowLength_ = 0;
  if (window_.size() < end - first) window_.resize(static_cast<size_t>(end - first));
  try {
    ReadFrom(*medium_, first, window_.data(), static_cast<size_t>(end - first));
  } catch (const std::exception&) {
    if (end == needed) throw;
    end = needed;
    ReadFrom(*medium_, first, window_.data(), static_cast<size_t>(end - first));
  }
  windowStart_ = first;
  windowLength_ = static_cast<size_t>(end - first);
}

void FatDisk::Write(uint64_t position, const void* buffer, size_t count) {
  CheckRange(position, count);
  if (!writable_) throw EWriteError("Cannot write the disk " + diskPath_ + ": it is read-only");
  written_ = true;
  writtenEnd_ = std::max(writtenEnd_, position + count);
  if (position < windowStart_ + windowLength_ && windowStart_ < position + count) windowLength_ = 0;
  size_t done = 0;
  const int error = device_->WriteAt(offset_ + position, buffer, count, done);
  if (error != 0) throw EWriteError("Cannot write " + Where(position + done) + ": " + std::strerror(error));
  if (done < count) {
    throw EWriteError("Cannot write " + Where(position + done) + ": the disk took only " +
                      std::to_string(done) + " of " + std::to_string(count) + " bytes");
  }
  if (writtenEnd_ >= writeBackFrom_ + kWriteBackBytes) {
    device_->WriteBackStart(offset_ + writeBackFrom_, writtenEnd_ - writeBackFrom_);
    writeBackFrom_ = writtenEnd_;
  }
}

void FatDisk::Sync() {
  if (!writable_) return;
  if (const int error = device_->Flush(); error != 0) {
    throw EWriteError("Cannot flush the disk " + diskPath_ + ": " + std::strerror(error));
  }
}

}  // namespace platform

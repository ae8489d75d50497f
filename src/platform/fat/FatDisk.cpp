#include "platform/fat/FatDisk.h"

#include <algorithm>
#include <cstring>

#include "platform/BlockDevice.h"
#include "platform/FileApiHeaders.h"

namespace platform {

FatDisk::FatDisk(std::shared_ptr<BlockDevice> device, bool writable, const std::string& diskPath, uint64_t offset,
                 uint64_t length)
    : diskPath_(diskPath), offset_(offset), length_(length), device_(std::move(device)), writable_(writable) {
  uint64_t diskSize = 0;
  if (const int error = device_->Size(diskSize); error != 0) {
    throw EFOpenError("Cannot open the disk " + diskPath + ": " + std::strerror(error));
  }
  length_ = offset_ >= diskSize ? 0 : std::min(length_, diskSize - offset_);
}

FatDisk::~FatDisk() = default;

void FatDisk::CheckRange(uint64_t position, size_t count) const {
  if (position > length_ || count > length_ - position) {
    throw EVolumeDamaged("The volume on " + diskPath_ + " is damaged or truncated: byte " + std::to_string(position) +
                         " lies beyond its end");
  }
}

std::string FatDisk::Where(uint64_t position) const {
  return "sector " + std::to_string((offset_ + position) / 512) + " of the disk " + diskPath_;
}

void FatDisk::Read(uint64_t position, void* buffer, size_t count) {
  CheckRange(position, count);
  size_t done = 0;
  const int error = device_->ReadAt(offset_ + position, buffer, count, done);
  if (error != 0) throw EReadError("Cannot read " + Where(position + done) + ": " + std::strerror(error));
  if (done < count) throw EVolumeDamaged("The volume on " + diskPath_ + " is truncated");
}

void FatDisk::Write(uint64_t position, const void* buffer, size_t count) {
  CheckRange(position, count);
  if (!writable_) throw EWriteError("Cannot write the disk " + diskPath_ + ": it is read-only");
  size_t done = 0;
  const int error = device_->WriteAt(offset_ + position, buffer, count, done);
  if (error != 0) throw EWriteError("Cannot write " + Where(position + done) + ": " + std::strerror(error));
  if (done < count) {
    throw EWriteError("Cannot write " + Where(position + done) + ": the disk took only " + std::to_string(done) +
                      " of " + std::to_string(count) + " bytes");
  }
}

void FatDisk::Sync() {
  if (!writable_) return;
  if (const int error = device_->Flush(); error != 0) {
    throw EWriteError("Cannot flush the disk " + diskPath_ + ": " + std::strerror(error));
  }
}

void FatDisk::DropCache(uint64_t position, uint64_t count) {
  if (!writable_) return;
  CheckRange(position, count);
  if (const int error = device_->DropCacheRange(offset_ + position, count); error != 0) {
    throw EWriteError("Cannot write back to the disk " + diskPath_ + ": " + std::strerror(error));
  }
}

}  // namespace platform

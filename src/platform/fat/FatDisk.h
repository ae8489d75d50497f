// The bytes of one volume: a region (offset, length) of a disk image file or a block device.
// Every access is checked against the region and against the end of the disk, so that a truncated image
// gives an error instead of short data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FatDisk {
 public:
  // Opens the disk for reading and writing, or for reading alone when writing is not allowed.
  FatDisk(const std::string& diskPath, uint64_t offset, uint64_t length);
  ~FatDisk();
  FatDisk(const FatDisk&) = delete;
  FatDisk& operator=(const FatDisk&) = delete;

  // Bytes of the region that really exist on the disk.
  uint64_t Length() const { return length_; }
  const std::string& DiskPath() const { return diskPath_; }

  // Reads exactly count bytes at a position inside the region; raises EVolumeDamaged beyond its end.
  void Read(uint64_t position, void* buffer, size_t count);
  void Write(uint64_t position, const void* buffer, size_t count);
  void Sync();

 private:
  void CheckRange(uint64_t position, size_t count) const;

  std::string diskPath_;
  uint64_t offset_;
  uint64_t length_;
  int fd_ = -1;
  bool writable_ = true;
};

}  // namespace platform

// The bytes of one volume: a region (offset, length) of a disk's block device, which the volume table
// opens and passes in. Every access is checked against the region and against the end of the disk, so that
// a truncated image gives an error instead of short data; every failure names the disk's sector.
//
// Once the volume was written to, files' bytes are read past the system's cache, from the medium (the
// kernel writes back what it holds of the range first): a restore's check of a file it wrote then reads
// what the drive holds, not what was handed to it. Folders and the FAT stay in the driver's memory.
// Such reads take a window of the medium at once, up to the furthest byte written, so that the files a
// restore wrote one after another are written back and read in a few large transfers instead of one each;
// a write into the window drops it. What is written is sent on its way to the medium a mebibyte at a time,
// while the writing goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class BlockDevice;

class FatDisk {
 public:
  // medium: the same disk opened for unbuffered reading. diskPath names the disk in messages; writable is
  // false for a device opened for reading alone.
  FatDisk(std::shared_ptr<BlockDevice> device, std::shared_ptr<BlockDevice> medium, bool writable,
          const std::string& diskPath, uint64_t offset, uint64_t length);
  ~FatDisk();
  FatDisk(const FatDisk&) = delete;
  FatDisk& operator=(const FatDisk&) = delete;

  // Bytes of the region that really exist on the disk.
  uint64_t Length() const { return length_; }
  const std::string& DiskPath() const { return diskPath_; }
  uint64_t Offset() const { return offset_; }

  // Reads exactly count bytes at a position inside the region; raises EVolumeDamaged beyond its end.
  void Read(uint64_t position, void* buffer, size_t count);
  // Reads bytes of a file: from the medium once the volume was written to.
  void ReadData(uint64_t position, void* buffer, size_t count);
  void Write(uint64_t position, const void* buffer, size_t count);
  // Makes what was written durable.
  void Sync();

 private:
  void CheckRange(uint64_t position, size_t count) const;
  std::string Where(uint64_t position) const;
  void ReadFrom(BlockDevice& device, uint64_t position, void* buffer, size_t count);
  void WindowFill(uint64_t first, uint64_t end, uint64_t needed);

  std::string diskPath_;
  uint64_t offset_;
  uint64_t length_;
  std::shared_ptr<BlockDevice> device_;
  std::shared_ptr<BlockDevice> medium_;
  bool writable_;
  bool written_ = false;
  uint64_t writtenEnd_ = 0;
  // Where the bytes not yet sent on their way to the medium begin.
  uint64_t writeBackFrom_ = 0;
  // windowLength_ bytes of the medium from windowStart_, as read after the last write into them.
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowLength_ = 0;
};

}  // namespace platform

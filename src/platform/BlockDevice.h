// A disk as the layers above the platform see it: bytes at offsets, a flush, a size. Every read and write
// of a disk (raw-disk handles, the FAT driver's volumes, the volume table's look at partition tables) goes
// through one of these, opened by the block-device opener (platform/BlockDeviceOpener.h), so that a test can
// put a device of its own choosing under the real engine.
//
// Each call returns 0 or the platform's error number (an errno value) of its failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  // Reads up to size bytes at offset; done tells how many arrived, fewer only at the end of the device.
  virtual int ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) = 0;
  // Writes size bytes at offset; done tells how many the device took. A device may take fewer without an
  // error (a short write), so callers compare done with size.
  virtual int WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) = 0;
  // Makes what was written durable (fsync) and drops what the system caches of the device.
  virtual int Flush() = 0;
  // Starts writing what was written in a range to the medium without waiting for it, so that a later
  // unbuffered read of the range finds it there sooner. A hint only: a device may ignore it.
  virtual void WriteBackStart(uint64_t /*offset*/, uint64_t /*size*/) {}
  virtual int Size(uint64_t& bytes) = 0;
  // A block device's control request (ioctl: sector size, geometry, re-reading the partition table);
  // ENOTTY where the device has none.
  virtual int Control(unsigned long request, void* argument) = 0;
};

}  // namespace platform

// The real block device: a descriptor of a block device (/dev/sdb) or of a disk image file.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/BlockDevice.h"
#include "platform/BlockDeviceHeaders.h"

namespace platform {

class FileBlockDevice : public BlockDevice {
 public:
  // Null with error set (an errno value) when the disk cannot be opened as asked; an exclusive open that
  // someone else holds gives EBUSY.
  static std::shared_ptr<BlockDevice> Open(const std::string& path, const BlockDeviceMode& mode, int& error);
  // Flushes what was written, as closing a disk on the original platform does.
  ~FileBlockDevice() override;
  FileBlockDevice(const FileBlockDevice&) = delete;
  FileBlockDevice& operator=(const FileBlockDevice&) = delete;

  int ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) override;
  int WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) override;
  int Flush() override;
  void WriteBackStart(uint64_t offset, uint64_t size) override;
  int Size(uint64_t& bytes) override;
  int Control(unsigned long request, void* argument) override;

 private:
  FileBlockDevice(int fd, bool writable, bool blockDevice, bool direct);
  int Transfer(bool write, char* buffer, size_t size, uint64_t offset, size_t& done);
  int PlainTransfer(bool write, char* buffer, size_t size, uint64_t offset, size_t& done);

  int fd_;
  bool writable_;
  bool blockDevice_;
  // Cleared for good when the device refuses an unbuffered request.
  std::atomic<bool> direct_;
};

}  // namespace platform

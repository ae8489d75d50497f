#include "platform/FileBlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct AlignedBuffer {
  static constexpr size_t Alignment = 4096;
  explicit AlignedBuffer(size_t size)
      : data(static_cast<char*>(
            std::aligned_alloc(Alignment, (size + Alignment - 1) / Alignment * Alignment))) {}
  ~AlignedBuffer() { std::free(data); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  char* data;
};

}  // namespace

std::shared_ptr<BlockDevice> FileBlockDevice::Open(const std::string& path, const BlockDeviceMode& mode,
                                                   int& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = errno;
    return nullptr;
  }
  const bool writable = mode.Access != BlockDeviceAccess::Read;
  const bool exclusive = mode.Access == BlockDeviceAccess::ReadWriteExclusive;
  const bool blockDevice = S_ISBLK(info.st_mode);
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (exclusive && blockDevice) flags |= O_EXCL;
  int fd = mode.Unbuffered ? open(path.c_str(), flags | O_DIRECT) : -1;
  const bool direct = fd >= 0;
  // File systems such as tmpfs refuse unbuffered access; buffered access is correct there too.
  if (fd < 0 && (!mode.Unbuffered || errno == EINVAL)) fd = open(path.c_str(), flags);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // flock belongs to the open file description: only closing this descriptor lifts it.
  if (exclusive && !blockDevice && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return nullptr;
  }
  error = 0;
  return std::shared_ptr<BlockDevice>(new FileBlockDevice(fd, writable, blockDevice, direct));
}

FileBlockDevice::FileBlockDevice(int fd, bool writable, bool blockDevice, bool direct)
    : fd_(fd), writable_(writable), blockDevice_(blockDevice), direct_(direct) {}

FileBlockDevice::~FileBlockDevice() {
  if (writable_) fsync(fd_);
  close(fd_);
}

// pread or pwrite until the whole range is done; a read may end early at the end of the device.
int FileBlockDevice::PlainTransfer(bool write, char* buffer, size_t size, uint64_t offset, size_t& done) {
  done = 0;
  while (done < size) {
    const off_t at = static_cast<off_t>(offset + done);
    const ssize_t n =
        write ? pwrite(fd_, buffer + done, size - done, at) : pread(fd_, buffer + done, size - done, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return write ? ENOSPC : 0;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Unbuffered transfers go through an aligned buffer, so callers may pass any memory. A device that refuses
// the unbuffered request (an unaligned range, a file system without O_DIRECT) is switched to buffered I/O.
int FileBlockDevice::Transfer(bool write, char* buffer, size_t size, uint64_t offset, size_t& done) {
  done = 0;
  if (!direct_) return PlainTransfer(write, buffer, size, offset, done);
  constexpr size_t ChunkSize = 1 << 20;
  AlignedBuffer bounce(std::min(size, ChunkSize));
  if (bounce.data == nullptr) return ENOMEM;
  while (done < size) {
    const size_t chunk = std::min(size - done, ChunkSize);
    if (write) std::memcpy(bounce.data, buffer + done, chunk);
    size_t moved = 0;
    const int error = PlainTransfer(write, bounce.data, chunk, offset + done, moved);
    if (error == EINVAL) {
      const int flags = fcntl(fd_, F_GETFL);
      if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return EINVAL;
      direct_ = false;
      size_t rest = 0;
      const int again = PlainTransfer(write, buffer + done, size - done, offset + done, rest);
      done += rest;
      return again;
    }
    if (!write) std::memcpy(buffer + done, bounce.data, moved);
    done += moved;
    if (error != 0) return error;
    if (moved < chunk) break;
  }
  return 0;
}

int FileBlockDevice::ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) {
  return Transfer(false, static_cast<char*>(buffer), size, offset, done);
}

int FileBlockDevice::WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) {
  done = 0;
  if (!writable_) return EBADF;
  // A write only reads the caller's buffer.
  return Transfer(true, const_cast<char*>(static_cast<const char*>(buffer)), size, offset, done);
}

int FileBlockDevice::Flush() {
  if (writable_ && fsync(fd_) != 0) return errno;
  posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  return 0;
}

// A failure here shows again where it matters: at the read of the range and at the flush.
void FileBlockDevice::WriteBackStart(uint64_t offset, uint64_t size) {
  if (writable_) {
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  }
}

int FileBlockDevice::Size(uint64_t& bytes) {
  if (blockDevice_) return ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? 0 : errno;
  struct stat info {};
  if (fstat(fd_, &info) != 0) return errno;
  bytes = static_cast<uint64_t>(info.st_size);
  return 0;
}

int FileBlockDevice::Control(unsigned long request, void* argument) {
  if (!blockDevice_) return ENOTTY;
  return ioctl(fd_, request, argument) == 0 ? 0 : errno;
}

}  // namespace platform

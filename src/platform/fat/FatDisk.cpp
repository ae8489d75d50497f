#include "platform/fat/FatDisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FileApiHeaders.h"

namespace platform {

FatDisk::FatDisk(const std::string& diskPath, uint64_t offset, uint64_t length)
    : diskPath_(diskPath), offset_(offset), length_(length) {
  fd_ = open(diskPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable_ = false;
    fd_ = open(diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw EFOpenError("Cannot open the disk " + diskPath + ": " + std::strerror(errno));
  struct stat st {};
  uint64_t diskSize = 0;
  if (fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode)) {
    ioctl(fd_, BLKGETSIZE64, &diskSize);
  } else {
    diskSize = static_cast<uint64_t>(st.st_size);
  }
  length_ = offset_ >= diskSize ? 0 : std::min(length_, diskSize - offset_);
}

FatDisk::~FatDisk() {
  if (fd_ >= 0) close(fd_);
}

void FatDisk::CheckRange(uint64_t position, size_t count) const {
  if (position > length_ || count > length_ - position) {
    throw EVolumeDamaged("The volume on " + diskPath_ + " is damaged or truncated: byte " + std::to_string(position) +
                         " lies beyond its end");
  }
}

void FatDisk::Read(uint64_t position, void* buffer, size_t count) {
  CheckRange(position, count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(offset_ + position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read the disk " + diskPath_ + ": " + std::strerror(errno));
    if (n == 0) throw EVolumeDamaged("The volume on " + diskPath_ + " is truncated");
    done += static_cast<size_t>(n);
  }
}

void FatDisk::Write(uint64_t position, const void* buffer, size_t count) {
  CheckRange(position, count);
  if (!writable_) throw EWriteError("Cannot write the disk " + diskPath_ + ": it is read-only");
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                             static_cast<off_t>(offset_ + position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw EWriteError("Cannot write the disk " + diskPath_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(n);
  }
}

void FatDisk::Sync() {
  if (writable_ && fsync(fd_) != 0) throw EWriteError("Cannot flush the disk " + diskPath_ + ": " + std::strerror(errno));
}

}  // namespace platform

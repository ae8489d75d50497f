#include "platform/DiskReservation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

DiskReservation::DiskReservation(const std::string& path, Kind kind) {
  const bool exclusive = kind == Kind::Exclusive;
  fd_ = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    if (error == EROFS) throw EDiskWriteProtected("the drive " + path + " is write-protected");
    if (error == EACCES || error == EPERM) {
      throw EDiskAccessDenied("the drive " + path + " may not be " + (exclusive ? "written" : "read") +
                              " by this user");
    }
    throw EOSError("Cannot open " + path, error);
  }
  // A block device the system marks read-only (a locked SD card, a device set so) may open for writing
  // all the same; its first write would fail.
  struct stat st {};
  int readOnly = 0;
  if (exclusive && fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode) && ioctl(fd_, BLKROGET, &readOnly) == 0 &&
      readOnly != 0) {
    ::close(fd_);
    fd_ = -1;
    throw EDiskWriteProtected("the drive " + path + " is write-protected");
  }
  // A lock of the open file description, not of the process: two transfers in one process exclude each
  // other as two processes do, and it does not meet the whole-file locks that image files are held with.
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EAGAIN || error == EACCES) {
      throw EDiskInUse("the drive " + path + " is in use by another program, such as another " +
                       (exclusive ? "backup or restore" : "restore"));
    }
    throw EOSError("Cannot reserve " + path, error);
  }
}

DiskReservation::~DiskReservation() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform

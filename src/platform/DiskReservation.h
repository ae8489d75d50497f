// Keeps a disk for one transfer against every other transfer of ours, in this process or another, for as
// long as it lives: a restore reserves its target alone, a backup shares its source with other backups, so
// that no restore starts on a disk being read and no backup reads a disk being written. The reservation is
// an advisory lock on the disk's node; it takes no exclusive open, so it is taken before the kernel's
// mounts of the disk are let go and holds while they are.
#pragma once

#include <string>

#include "platform/Exceptions.h"

namespace platform {

// Another transfer holds the disk.
VELLORAN_DECLARE_EXCEPTION(EDiskInUse, Exception);
// An exclusive reservation found the disk read-only: the medium or the device is write-protected.
VELLORAN_DECLARE_EXCEPTION(EDiskWriteProtected, Exception);
// The user may not open the disk as the reservation needs it.
VELLORAN_DECLARE_EXCEPTION(EDiskAccessDenied, Exception);

class DiskReservation {
 public:
  enum class Kind { Shared, Exclusive };

  // Raises EDiskInUse, EDiskWriteProtected or EDiskAccessDenied as above, and EOSError for a disk that
  // cannot be opened at all. An exclusive reservation opens the disk for writing, so it also tells a
  // write-protected disk before anything is written.
  DiskReservation(const std::string& path, Kind kind);
  ~DiskReservation();
  DiskReservation(const DiskReservation&) = delete;
  DiskReservation& operator=(const DiskReservation&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform

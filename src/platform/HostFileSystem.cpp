/*
 * Carries out the file operations of FileSystem with POSIX calls on host paths, turning stat data
 * into Windows-style FindData (attribute flags, FILETIME times) and open descriptors into
 * HostFileHandle objects that read and write at offsets. Failures throw typed exceptions whose
 * text Fail builds from the operation, the path and the reason. ListFolder, Lookup and Identity
 * instead answer a missing path with false or an empty string. Both identity forms print the
 * device and inode, so a path and an open handle to the same file give equal strings.
 */
#include "platform/HostFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Message shape: Fail<EWriteError>("Cannot write", "/tmp/a", ENOSPC) throws "Cannot write /tmp/a:
// disk full"; any other error number uses the strerror text.
template <typename E>
[[noreturn]] void Fail(const std::string& operation, const std::string& path, int error) {
  throw E(operation + " " + path + ": " + (error == ENOSPC ? "disk full" : std::strerror(error)));
}

std::string IdentityOf(dev_t device, ino_t inode) {
  return "host:" + std::to_string(device) + ":" + std::to_string(inode);
}

// The last component of a path, trailing slashes ignored; "/" for the root.
std::string BaseName(const std::string& path) {
  // Traces: "a/b//" gives end 2 and slash 1, so "b"; "///" has no non-slash character, so "/"; ""
  // stays ""; "name" has no slash and is returned whole.
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::string() : "/";
  const size_t slash = path.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

FILETIME FromStatx(const statx_timestamp& t) {
  return UnixTimeToFileTime(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
}

// Fills found from the entry name relative to folder fd (AT_FDCWD for whole paths); false when missing.
bool StatEntry(int folder, const std::string& name, const std::string& shownName, FindData& found) {
  // Flags 0 follow a final symbolic link. Any statx failure, not only a missing entry, returns
  // false and leaves found untouched.
  struct statx sx {};
  if (statx(folder, name.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  found = FindData{};
  found.Name = shownName;
  const bool isFolder = S_ISDIR(sx.stx_mode);
  found.Attributes = isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((sx.stx_mode & S_IWUSR) == 0) found.Attributes |= FILE_ATTRIBUTE_READONLY;
  found.Size = isFolder ? 0 : sx.stx_size;
  found.LastWriteTime = FromStatx(sx.stx_mtime);
  found.LastAccessTime = FromStatx(sx.stx_atime);
  // The birth time is used only when the file system filled it in, as stx_mask shows; otherwise
  // the last write time is repeated.
  found.CreationTime = (sx.stx_mask & STATX_BTIME) != 0 ? FromStatx(sx.stx_btime) : found.LastWriteTime;
  return true;
}

class HostFileHandle : public FileHandle {
 public:
  HostFileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HostFileHandle() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Loops until count bytes or end of file, so a short result means end of file: ReadAt(90, buf,
  // 20) on a 100-byte file returns 10. EINTR retries; other errors throw.
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail<EReadError>("Cannot read", path_, errno);
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                               static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A pwrite that writes nothing is reported as a full disk.
      if (n <= 0) Fail<EWriteError>("Cannot write", path_, n < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(n);
    }
  }

  uint64_t Size() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail<EReadError>("Cannot get the size of", path_, errno);
    return static_cast<uint64_t>(st.st_size);
  }

  void SetSize(uint64_t size) override {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
      Fail<EWriteError>("Cannot set the size of", path_, errno);
  }

  void Flush() override {
    if (fsync(fd_) != 0) Fail<EWriteError>("Cannot flush", path_, errno);
  }

  void Close() override {
    const int fd = fd_;
    // Cleared before closing, so the destructor never closes the number again, even when close
    // throws; EINTR is not counted as a failure.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail<EWriteError>("Cannot close", path_, errno);
  }

  std::string Identity() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail<EFOpenError>("Cannot examine", path_, errno);
    return IdentityOf(st.st_dev, st.st_ino);
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::shared_ptr<HostFileSystem> HostFileSystem::Instance() {
  static const auto instance = std::make_shared<HostFileSystem>();
  return instance;
}

// Returns false without touching entries when the folder cannot be opened. Entries whose statx
// fails, such as ones deleted while listing, are skipped. An empty folder name lists the current
// folder.
bool HostFileSystem::ListFolder(const std::string& folder, std::vector<FindData>& entries) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  entries.clear();
  const int fd = dirfd(dir);
  // As Windows lists them: "." and ".." first, in every folder but the root.
  if (BaseName(folder) != "/") {
    for (const char* special : {".", ".."}) {
      FindData entry;
      if (StatEntry(fd, special, special, entry)) entries.push_back(entry);
    }
  }
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    FindData entry;
    if (StatEntry(fd, name, name, entry)) entries.push_back(entry);
  }
  closedir(dir);
  return true;
}

bool HostFileSystem::Lookup(const std::string& path, FindData& found) {
  return StatEntry(AT_FDCWD, path, BaseName(path), found);
}

std::string HostFileSystem::Identity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st.st_dev, st.st_ino);
}

// O_CREAT without O_TRUNC or O_EXCL opens an existing file with its contents kept; the umask
// further narrows 0666.
std::unique_ptr<FileHandle> HostFileSystem::OpenFile(const std::string& path, FileAccess access,
                                                     bool create) {
  int flags = O_CLOEXEC;
  flags |= access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
  if (create) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (create) Fail<EFCreateError>("Cannot create", path, errno);
    Fail<EFOpenError>("Cannot open", path, errno);
  }
  struct stat st {};
  // open accepts a folder for reading, so folders are refused here, and the descriptor is closed
  // before throwing.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail<EFOpenError>("Cannot open", path, EISDIR);
  }
  return std::make_unique<HostFileHandle>(fd, path);
}

// Only the read-only flag counts. Setting it clears every write bit, and clearing it restores only
// the owner's: 0664 becomes 0444, then 0644. The 07777 mask keeps the setuid, setgid and sticky
// bits.
void HostFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Fail<EFileError>("Cannot set the attributes of", path, errno);
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  if (chmod(path.c_str(), mode) != 0) Fail<EFileError>("Cannot set the attributes of", path, errno);
}

// The creation time is ignored; a null time is left unchanged through UTIME_OMIT.
void HostFileSystem::SetTimes(const std::string& path, const FILETIME*, const FILETIME* lastAccess,
                              const FILETIME* lastWrite) {
  timespec times[2];
  times[0] = lastAccess != nullptr ? FileTimeToUnixTime(*lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite != nullptr ? FileTimeToUnixTime(*lastWrite) : timespec{0, UTIME_OMIT};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    Fail<EFileError>("Cannot set the times of", path, errno);
}

void HostFileSystem::CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) Fail<EFCreateError>("Cannot create the folder", path, errno);
}

void HostFileSystem::DeleteFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail<EFileError>("Cannot delete", path, EISDIR);
  if (unlink(path.c_str()) != 0) Fail<EFileError>("Cannot delete", path, errno);
}

void HostFileSystem::RemoveFolder(const std::string& path) {
  if (rmdir(path.c_str()) != 0) Fail<EFileError>("Cannot remove the folder", path, errno);
}

// A path that does not exist yet is measured on its nearest existing ancestor, trimming one
// component per ENOENT: "/mnt/x/new/f" tries "/mnt/x/new", then "/mnt/x". A name with no slash
// falls back to ".", and "/abc" to "/". Any other error, or nothing left to trim, throws. Free
// space counts the blocks open to unprivileged users.
void HostFileSystem::FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) {
  std::string probe = path.empty() ? "." : path;
  struct statvfs vfs {};
  while (statvfs(probe.c_str(), &vfs) != 0) {
    const size_t end = probe.find_last_not_of('/');
    const size_t slash = end == std::string::npos ? std::string::npos : probe.rfind('/', end);
    if (errno != ENOENT || end == std::string::npos)
      Fail<EFileError>("Cannot query the free space of", path, errno);
    probe = slash == std::string::npos ? "." : slash == 0 ? "/" : probe.substr(0, slash);
  }
  freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
}

}  // namespace platform

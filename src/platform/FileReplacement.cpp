#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/FileApi.h"

namespace platform {
namespace {

[[noreturn]] void CreateFailed(const std::string& path, const std::string& reason) {
  throw EFCreateError("Cannot create " + path + ": " + reason);
}

// The folder of a path, for the sync that makes a rename in it durable.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names: a symbolic link's target is the file that is replaced, as it is the one written.
std::string ReplacedFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) CreateFailed(path, std::string("its link cannot be followed: ") + std::strerror(errno));
  std::string target(resolved);
  free(resolved);
  return target;
}

// Only a regular file, or nothing, may be replaced: a rename over a device node or a folder would put the
// image where the device or the folder was.
void ReplaceableCheck(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    CreateFailed(path, std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) CreateFailed(path, "it is a folder");
  if (!S_ISREG(st.st_mode)) CreateFailed(path, "it is a device or another special file, not a file");
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) CreateFailed(path, "the file is read-only");
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) {
  if (IsDrivePath(path)) CreateFailed(path, "only files of this computer's folders are replaced this way");
  ReplaceableCheck(path);
  path_ = ReplacedFile(path);
  temporaryPath_ = path_ + ".partial";
  holdFd_ = open(temporaryPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (holdFd_ < 0) CreateFailed(temporaryPath_, std::strerror(errno));
  struct stat st {};
  if (fstat(holdFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(holdFd_);
    holdFd_ = -1;
    CreateFailed(temporaryPath_, "it is not a file");
  }
  // A temporary file that nobody holds is what a killed writer left behind; it is taken over.
  if (flock(holdFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(holdFd_);
    holdFd_ = -1;
    CreateFailed(path_, "it is being written by another program, such as another backup (" + temporaryPath_ +
                            " is in use)");
  }
}

FileReplacement::~FileReplacement() {
  if (!done_) (void)Discard();
  if (holdFd_ >= 0) ::close(holdFd_);
}

void FileReplacement::Commit() {
  if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) CreateFailed(path_, std::strerror(errno));
  done_ = true;
  const int folder = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folder >= 0 && fsync(folder) == 0;
  const int error = errno;
  if (folder >= 0) ::close(folder);
  if (!synced) CreateFailed(path_, std::string("the folder could not be synced: ") + std::strerror(error));
}

bool FileReplacement::Discard() {
  if (done_) return true;
  done_ = true;
  return DeleteFile(temporaryPath_);
}

}  // namespace platform

// A new version of a host file, written beside it under a temporary name ("<name>.partial") and put in its
// place only once complete: a write that fails or is stopped leaves the old file as it was, and a reader of
// the old file goes on reading it. Meanwhile the temporary file is held with an exclusive advisory lock, so
// that a second writer of the same path (another process of ours) is refused at once instead of writing
// into the same file.
#pragma once

#include <string>

namespace platform {

class FileReplacement {
 public:
  // Creates and holds the temporary file. Raises EFCreateError for a path that is a folder, a device or
  // another special file, or a read-only file, and EFileInUse when another writer holds the temporary file.
  explicit FileReplacement(const std::string& path);
  // Removes the temporary file unless it took the path's place.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Puts the temporary file in the path's place and makes the change durable; raises EFCreateError.
  void Commit();
  // Removes the temporary file; false (with FileApiLastError set) when it could not be removed.
  bool Discard();

 private:
  std::string path_;
  std::string temporaryPath_;
  int holdFd_ = -1;
  bool done_ = false;
};

}  // namespace platform

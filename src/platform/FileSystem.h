// The seam between the file API and a file system: the host's (POSIX) or a FAT volume's. Paths are
// passed whole, as the caller wrote them; each file system parses its own form. Failures raise
// EFileError or a class derived from it; "not there" answers of queries are plain results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileApiHeaders.h"
#include "platform/FileHandle.h"

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entries of a folder in the order the file system keeps them; false when the folder is missing.
  virtual bool ListFolder(const std::string& folder, std::vector<FindData>& entries) = 0;
  // One entry by its exact name (without regard to case where the file system ignores case).
  virtual bool Lookup(const std::string& path, FindData& found) = 0;
  // The identity of an existing file, as FileHandle::Identity() reports it; empty when missing.
  virtual std::string Identity(const std::string& path) = 0;
  // Opens an existing file, or creates an empty one when create is set and the file is missing.
  virtual std::unique_ptr<FileHandle> OpenFile(const std::string& path, FileAccess access, bool create) = 0;
  virtual void SetAttributes(const std::string& path, uint32_t attributes) = 0;
  // Null times stay as they are.
  virtual void SetTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                        const FILETIME* lastWrite) = 0;
  // Creates one folder; its parent must exist.
  virtual void CreateFolder(const std::string& path) = 0;
  virtual void DeleteFile(const std::string& path) = 0;
  // Removes an empty folder.
  virtual void RemoveFolder(const std::string& path) = 0;
  // Free and total bytes of the volume that holds path.
  virtual void FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
};

}  // namespace platform

namespace platform {

// The file system that holds path: a mounted FAT volume for a drive path (raises EFOpenError when the
// letter has no volume or the volume cannot be mounted), the host's for every other path.
std::shared_ptr<FileSystem> FileSystemOf(const std::string& path);

// Records the reason that FileApiLastError() reports.
void SetFileApiLastError(const std::string& reason);

}  // namespace platform

// The host's file system (POSIX paths): what the file API does for every path that is not a drive path.
#pragma once

#include <memory>

#include "platform/FileSystem.h"

namespace platform {

class HostFileSystem : public FileSystem {
 public:
  static std::shared_ptr<HostFileSystem> Instance();

  bool ListFolder(const std::string& folder, std::vector<FindData>& entries) override;
  bool Lookup(const std::string& path, FindData& found) override;
  std::string Identity(const std::string& path) override;
  std::unique_ptr<FileHandle> OpenFile(const std::string& path, FileAccess access, bool create) override;
  void SetAttributes(const std::string& path, uint32_t attributes) override;
  void SetTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                const FILETIME* lastWrite) override;
  void CreateFolder(const std::string& path) override;
  void DeleteFile(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  void FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) override;
};

}  // namespace platform

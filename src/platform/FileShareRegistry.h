// The open handles of this process per file identity, so that opens are checked against each other's
// share modes as Windows does.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileApiHeaders.h"

namespace platform {

class FileShareRegistry {
 public:
  static FileShareRegistry& Instance();

  // Records an open with its access and share mode; false (nothing recorded) when it conflicts with an
  // open handle of the same file.
  bool Acquire(const std::string& identity, FileAccess access, FileShare share);
  void Release(const std::string& identity, FileAccess access, FileShare share);
  bool IsOpen(const std::string& identity);

 private:
  struct OpenRecord {
    FileAccess Access;
    FileShare Share;
  };

  std::mutex mutex_;
  std::map<std::string, std::vector<OpenRecord>> open_;
};

}  // namespace platform

// A directory search: the entries of one folder whose names match a pattern and whose attributes pass a
// mask, in the order the file system keeps them.
//
// Pattern: a folder followed by a name that may hold '*' and '?' ("E:\dir\*", "/opt/lang/*.so"); names
// match without regard to case, on FAT against the long and the short name. Mask, as on Windows: entries
// with FILE_ATTRIBUTE_HIDDEN, _SYSTEM, _VOLUME_LABEL or _DIRECTORY are passed over unless the mask holds
// that bit; other entries always pass. On FAT subfolders "." and ".." come first, as Windows lists them;
// the volume label is never listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileApiHeaders.h"

namespace platform {

class FileSearch {
 public:
  // False when nothing matches or the folder is missing (FileApiLastError() says which); raises
  // EVolumeDamaged when the folder cannot be read from a damaged volume.
  bool First(const std::string& pattern, uint32_t attributeMask, FindData& found);
  bool Next(FindData& found);
  void Close();

 private:
  std::vector<FindData> entries_;
  std::string namePattern_;
  uint32_t attributeMask_ = 0;
  size_t next_ = 0;
};

// Whether name matches a pattern of '*' and '?', without regard to case.
bool MatchesFilePattern(const std::string& name, const std::string& pattern);

}  // namespace platform

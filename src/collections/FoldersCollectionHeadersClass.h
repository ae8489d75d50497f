// Record types of the folders collection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Times.h"

// One folder of the source volume. FolderPath is relative to the volume root: no drive, no leading or
// trailing delimiter.
struct TFolderRecord {
  std::string FolderPath;
  platform::SYSTEMTIME FileCreationTime;
  platform::SYSTEMTIME FileLastAccesTime;
  platform::SYSTEMTIME FileLastWriteTime;
  int32_t FileAttr = 0;
};

using TFolderArray = std::vector<TFolderRecord>;

using TOnFolderEnumerate = std::function<void(const TFolderRecord& FolderRecord)>;

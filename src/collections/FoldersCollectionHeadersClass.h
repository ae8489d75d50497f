// Record types of the folders collection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Times.h"

// The codes the operations of the folders collection leave in ErrorCode.
struct TFoldersCollectionErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t NotOpen = 1;
  static constexpr uint32_t AlreadyOpen = 2;
  // Folder and file name are both empty.
  static constexpr uint32_t NameEmpty = 3;
  // Reading the existing stream failed; Add refuses until a close.
  static constexpr uint32_t Damaged = 4;
  static constexpr uint32_t CreateFailed = 5;
  // Writing or releasing the stream failed.
  static constexpr uint32_t CloseFailed = 6;
  // The folder is recorded already (with true).
  static constexpr uint32_t AlreadyRecorded = 7;
  static constexpr uint32_t ReadOnly = 8;
  // The volume root is no folder of its own (with true; the same number as ReadOnly).
  static constexpr uint32_t RootFolder = 8;
  // The first of the six codes of a failed data-header check (9 to 14).
  static constexpr uint32_t DataHeaderFirst = 9;
};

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

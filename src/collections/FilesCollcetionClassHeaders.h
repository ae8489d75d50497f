// Record types of the files collection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "platform/Times.h"

// The frames collection has a record of the same name; this one lives in the scope of its unit.
// The codes the operations of the files collection leave in ErrorCode.
struct TFilesCollectionErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t ReadOnly = 1;
  // The first of the six codes of a failed data-header check (2 to 7).
  static constexpr uint32_t DataHeaderFirst = 2;
  static constexpr uint32_t NotOpen = 8;
  // The entry exists, or the place is listed, already (the same number as NotOpen).
  static constexpr uint32_t AlreadyListed = 8;
  // The collection is corrupted, or its stream was found inconsistent when loaded.
  static constexpr uint32_t Corrupted = 9;
  static constexpr uint32_t CallbackMissing = 10;
  // Creating or registering the stream raised.
  static constexpr uint32_t StreamFailed = 11;
  static constexpr uint32_t AlreadyOpen = 12;
  static constexpr uint32_t FileNameEmpty = 13;
  static constexpr uint32_t FolderEmpty = 14;
  static constexpr uint32_t TreeLookupFailed = 15;
  static constexpr uint32_t TreeRecordEmpty = 16;
  // Writing or enumerating the entries failed.
  static constexpr uint32_t WriteFailed = 17;
  static constexpr uint32_t EntryNotFound = 18;
  // That frame ID is listed already (with true).
  static constexpr uint32_t FrameListed = 19;
  // The index tree's insertion codes 0 to 2 follow from here (20 to 22).
  static constexpr uint32_t TreeAddFailedFirst = 20;
  static constexpr uint32_t TreeDeleteFailed = 23;
  static constexpr uint32_t NoSuchEntry = 24;
  static constexpr uint32_t FileMissing = 25;
  static constexpr uint32_t DeleteNotFound = 26;
};

namespace FilesCollcetionClassHeaders {

// One piece of a file: the piece's own atomic unit and its index within the file. 56 bytes when stored.
struct TFrameMetaInfo {
  TAtomicUnit AtomicUnit;
  int64_t FrameID = 0;
};

}  // namespace FilesCollcetionClassHeaders

// One place where a file with the entry's content was found.
struct TFilePreference {
  std::string FileFolder;  // full path with drive and a trailing delimiter
  std::string FileName;
  int64_t HostId = 0;
  platform::TDateTime FileSplitDate = 0;
  int32_t FileAttr = 0;
  platform::SYSTEMTIME FileCreationTime;
  platform::SYSTEMTIME FileLastAccesTime;
  platform::SYSTEMTIME FileLastWriteTime;
};

using TPreferenceArray = std::vector<TFilePreference>;
using TFrameMetaInfoArray = std::vector<FilesCollcetionClassHeaders::TFrameMetaInfo>;

using TEnumerateAllCallBack =
    std::function<void(const TAtomicUnit& FileMetaInfo, const TPreferenceArray& PreferenceArray,
                       const TFrameMetaInfoArray& FrameMetaInfoArray, bool& Next)>;

// One distinct content of the catalogue: its frames in file order and its places in order of addition.
struct TFileEntry {
  TAtomicUnit FileMetaInfo;
  TFrameMetaInfoArray Frames;
  TPreferenceArray Preferences;
  // Made only when frame IDs arrive out of ascending order; until then Frames is sorted by FrameID.
  std::unique_ptr<std::unordered_set<int64_t>> FrameIDs;
  // Made once an entry has many places: preference indexes by a hash of folder and name.
  std::unique_ptr<std::unordered_multimap<size_t, size_t>> PreferencePaths;
};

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

/*
 * Keeps the exact FAT short name recorded for each drive path, in a list plus two indexes that
 * RecordAppend keeps in step. Paths maps the upper-cased path below the drive root to the record's
 * position in the list, and FolderShortNames holds one key per short name taken in each folder.
 * CollectionOpen loads the list from an existing stream or creates an empty stream. Add and Find
 * then work on the list in memory while the collection is open, and CollectionClose writes the
 * whole list back unless the collection is read-only. Records read from the stream pass the same
 * checks as records added by Add.
 */
#include "collections/ShortNamesCollectionClass.h"

#include <algorithm>
#include <cctype>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "container/StreamIOClass.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "platform/fat/FatNames.h"

namespace {

constexpr uint32_t kShortNamesUnicleFileID = 1001;
using Code = TShortNamesCollectionErrorCode;
// No drive path is longer than 32,767 UTF-16 units.
constexpr uint32_t kPathBytesMax = 2 * 32767;
// The 11 bytes of a FAT short name, stored without a dot.
constexpr size_t kShortNameBytes = 11;
// The shortest record: L, "X:\a", the short name and its flags.
constexpr int64_t kRecordSizeMin = 4 + 8 + kShortNameBytes + 1;

// "X:\dir\name": a letter, a colon, a backslash and names, none of them empty.
bool DrivePathValid(const std::string& Path) {
  // "C:\a" and "C:\dir\name" pass, while "C:\", "C:\dir\" and "C:\dir\\name" fail. The
  // doubled-backslash search starts at index 2, so it also catches a second backslash right after
  // the root. NUL is refused because it separates the folder from the short name in
  // FolderShortNameKey.
  return Path.size() > 3 && std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':' &&
         Path[2] == '\\' && Path.back() != '\\' && Path.find("\\\\", 2) == std::string::npos &&
         Path.find('\0') == std::string::npos;
}

// One short name taken in one folder: the folder's key, a NUL, the 11 bytes.
std::string FolderShortNameKey(const std::string& PathKey, const platform::ExactShortName& ShortName) {
  // The folder is everything before the last backslash: "DIR\SUB\FILE" gives "DIR\SUB", and a name
  // directly under the root gives the empty folder.
  const size_t slash = PathKey.rfind('\\');
  std::string key = slash == std::string::npos ? std::string() : PathKey.substr(0, slash);
  key += '\0';
  key.append(ShortName.Bytes.begin(), ShortName.Bytes.end());
  return key;
}

// Count bytes at the stream position, all of them before End.
std::string ReadExactly(TStreamIO& Stream, int64_t& Position, int64_t End, size_t Count) {
  // Checked before allocating, so a forged count cannot ask for more than the stream still holds.
  // End - Position never goes negative, because Position grows only by counts that passed this
  // check.
  if (static_cast<int64_t>(Count) > End - Position) {
    throw platform::Exception("Short names collection record runs past the end");
  }
  std::string bytes(Count, '\0');
  if (!CollectionStreamRead(Stream, bytes.data(), Count)) {
    throw platform::Exception("Short names collection record cannot be read");
  }
  // Position mirrors the stream position and advances only after a full read.
  Position += static_cast<int64_t>(Count);
  return bytes;
}

}  // namespace

TShortNamesCollection::TShortNamesCollection() = default;

TShortNamesCollection::~TShortNamesCollection() = default;

// All three are cleared together. Indexes left behind would reject new records as repeats or map
// to positions past the end of the list.
void TShortNamesCollection::RecordsClear() {
  LocalVariables.Records.clear();
  LocalVariables.Paths.clear();
  LocalVariables.FolderShortNames.clear();
}

uint32_t TShortNamesCollection::RecordAppend(TShortNameRecord Record) {
  TLocalVariables& v = LocalVariables;
  const platform::ExactShortName& name = Record.ShortName;
  if (!DrivePathValid(Record.Path) || !platform::FatIsValidShortName(name.Bytes) ||
      (name.CaseFlags & ~platform::kFatCaseFlags) != 0) {
    return Code::RecordInvalid;
  }
  // The key drops "X:\" and is upper-cased, so paths differing only in case or in drive letter
  // count as the same path. Find builds its key the same way.
  const std::string key = platform::UpperCase(Record.Path.substr(3));
  const std::string folderKey = FolderShortNameKey(key, name);
  // Either kind of repeat leaves all three containers unchanged.
  if (v.Paths.count(key) != 0 || v.FolderShortNames.count(folderKey) != 0) return Code::AlreadyRecorded;
  // The new record's position is the size of the list before push_back.
  v.Paths.emplace(key, v.Records.size());
  v.FolderShortNames.insert(folderKey);
  v.Records.push_back(std::move(Record));
  return Code::OK;
}

// The count is checked against the bytes that follow it, so a forged one asks for no memory.
void TShortNamesCollection::RecordsLoad() {
  TStreamIO& stream = *LocalVariables.Stream;
  const int64_t end = stream.Size();
  int64_t position = CollectionHeaderSize;
  stream.SetPosition(position);
  // After the collection header comes a 4-byte record count. Each record then holds a 4-byte byte
  // count of its UTF-16LE path, the path, the 11 short name bytes and one byte of case flags, as
  // RecordsSave writes them.
  const uint32_t count = TRecordReader(ReadExactly(stream, position, end, 4)).UInt32();
  // Every record takes at least kRecordSizeMin (24) bytes, so 240 bytes after the count admit at
  // most 10 records.
  if (count > (end - position) / kRecordSizeMin) {
    throw platform::Exception("Short names collection cannot hold the " + std::to_string(count) +
                              " records it counts");
  }
  LocalVariables.Records.reserve(count);
  for (uint32_t k = 1; k <= count; ++k) {
    const uint32_t pathBytes = TRecordReader(ReadExactly(stream, position, end, 4)).UInt32();
    // UTF-16 units are two bytes each, so an odd count cannot be a path.
    if (pathBytes % 2 != 0 || pathBytes > kPathBytesMax) {
      throw platform::Exception("Short names collection record " + std::to_string(k) + " has a path of " +
                                std::to_string(pathBytes) + " bytes");
    }
    const std::string path = ReadExactly(stream, position, end, pathBytes);
    const std::string name = ReadExactly(stream, position, end, kShortNameBytes + 1);
    TShortNameRecord record;
    record.Path = platform::Utf16LEBytesToUtf8(path.data(), path.size());
    std::copy(name.begin(), name.begin() + kShortNameBytes, record.ShortName.Bytes.begin());
    record.ShortName.CaseFlags = static_cast<uint8_t>(name.back());
    // RecordAppend applies the checks that Add applies. An invalid record or a repeat throws,
    // which CollectionOpen turns into Damaged.
    const uint32_t code = RecordAppend(std::move(record));
    if (code == Code::RecordInvalid) {
      throw platform::Exception("Short names collection record " + std::to_string(k) +
                                " holds no drive path or no valid short name");
    }
    if (code != Code::OK) {
      throw platform::Exception("Short names collection record " + std::to_string(k) +
                                " repeats a path, or a short name of its folder");
    }
  }
  // A stream longer than its records is refused as well as a short one.
  if (position != end) throw platform::Exception("Short names collection has bytes behind its last record");
}

bool TShortNamesCollection::CollectionOpen(uint32_t& ErrorCode) {
  TLocalVariables& v = LocalVariables;
  v.FailureReason.Clear();
  if (v.CollectionIsOpen) {
    ErrorCode = Code::AlreadyOpen;
    return false;
  }
  const TCollectionStreamPlace place = CollectionStreamPlaceOf(LocalOptions);
  if (place.FilePath.empty()) {
    ErrorCode = Code::NameEmpty;
    return false;
  }
  // The list describes one stream: records of an earlier use would be written into this one.
  RecordsClear();
  if (CollectionStreamExists(place)) {
    try {
      v.Stream =
          CollectionStreamOpenChecked(place, kShortNamesUnicleFileID, Code::DataHeaderFirst, ErrorCode);
      // A null stream means the open check failed, and ErrorCode is left as
      // CollectionStreamOpenChecked set it.
      if (!v.Stream) return false;
      RecordsLoad();
    } catch (...) {
      v.FailureReason.KeepCurrentException();
      v.Stream.reset();
      // Drops any records loaded before the failure, so nothing from a damaged stream stays in the
      // list.
      RecordsClear();
      ErrorCode = Code::Damaged;
      return false;
    }
  } else if (!LocalOptions.ModeReadOnly) {
    try {
      v.Stream = CollectionStreamCreate(place, LocalOptions.ProgramInfo, kShortNamesUnicleFileID);
    } catch (...) {
      v.FailureReason.KeepCurrentException();
      v.Stream.reset();
      ErrorCode = Code::CreateFailed;
      return false;
    }
  }
  v.CollectionIsOpen = true;
  ErrorCode = Code::OK;
  return true;
}

void TShortNamesCollection::RecordsSave() {
  std::string bytes;
  TRecordWriter writer(bytes);
  // Uses the layout RecordsLoad reads. The length written is the path's UTF-16LE byte count, not
  // its UTF-8 length.
  writer.UInt32(static_cast<uint32_t>(LocalVariables.Records.size()));
  for (const TShortNameRecord& record : LocalVariables.Records) {
    const std::string path = platform::Utf8ToUtf16LEBytes(record.Path);
    writer.UInt32(static_cast<uint32_t>(path.size()));
    writer.Raw(path);
    writer.Raw(std::string(record.ShortName.Bytes.begin(), record.ShortName.Bytes.end()));
    writer.Raw(std::string(1, static_cast<char>(record.ShortName.CaseFlags)));
  }
  CollectionRecordsWrite(*LocalVariables.Stream, bytes);
}

bool TShortNamesCollection::CollectionClose(uint32_t& ErrorCode) {
  TLocalVariables& v = LocalVariables;
  v.FailureReason.Clear();
  if (!v.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  try {
    // If saving throws, the collection stays open with its list and stream.
    if (!LocalOptions.ModeReadOnly) RecordsSave();
    v.Stream.reset();
  } catch (...) {
    v.FailureReason.KeepCurrentException();
    ErrorCode = Code::CloseFailed;
    return false;
  }
  v.CollectionIsOpen = false;
  ErrorCode = Code::OK;
  return true;
}

bool TShortNamesCollection::Add(const std::string& Path, const platform::ExactShortName& ShortName,
                                uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalVariables.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
  } else if (LocalOptions.ModeReadOnly) {
    ErrorCode = Code::ReadOnly;
  } else {
    // RecordAppend's code passes straight through, such as RecordInvalid or AlreadyRecorded.
    ErrorCode = RecordAppend({Path, ShortName});
  }
  return ErrorCode == Code::OK;
}

// PathBelowRoot is the path without "X:\", matched case-insensitively because the stored keys are
// upper-cased. The pointer points into the list, so keep it only until the list next changes.
const platform::ExactShortName* TShortNamesCollection::Find(const std::string& PathBelowRoot) const {
  const auto found = LocalVariables.Paths.find(platform::UpperCase(PathBelowRoot));
  return found == LocalVariables.Paths.end() ? nullptr : &LocalVariables.Records[found->second].ShortName;
}

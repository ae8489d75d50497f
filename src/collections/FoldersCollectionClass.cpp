/*
 * Holds the folders of a source volume as an in-memory list bound to one stream. CollectionOpen
 * either checks and loads an existing stream or creates a new one. Add turns a path into a record
 * relative to BasePath, with the attributes and times read from the file system. CollectionClose
 * rewrites every record unless read-only, and EnumerateAll hands each record to the callback.
 * FolderArray and the upper-cased set FolderPathsUpper change only together, through
 * FolderArrayAppend and FolderArrayClear, so the duplicate test in Add matches the list.
 */
#include "collections/FoldersCollectionClass.h"

#include <algorithm>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "container/StreamIOClass.h"
#include "platform/Exceptions.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"

namespace {

// Written into the data header of a new stream and required of an existing one by the header
// check.
constexpr uint32_t kFoldersUnicleFileID = 41;
using Code = TFoldersCollectionErrorCode;
// Bytes read for each of the three times of a record.
constexpr size_t kSystemTimeSize = 16;

// Reads up to Count bytes at the stream position, never past End; the bytes that are not there stay zero.
// A record cut short by the end of the stream keeps what could be read.
std::string ReadUpTo(TStreamIO& stream, int64_t& position, int64_t end, size_t count) {
  std::string bytes(count, '\0');
  // Example: asking for 16 bytes with 6 left reads 6 and leaves 10 zero bytes; with none left
  // nothing is read at all.
  const size_t available =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end - position));
  if (available > 0 && !CollectionStreamRead(stream, bytes.data(), available)) {
    throw platform::Exception("Folders collection record cannot be read");
  }
  // Advancing by the bytes read, not by Count, keeps position at or below End, which is what ends
  // the loop in RecordsLoad.
  position += static_cast<int64_t>(available);
  return bytes;
}

// Writes the fields in the order RecordsLoad reads them. The length counts bytes of UTF-16LE text,
// so the path "ab" stores 4, and the record takes 4 + 4 + 48 + 4 = 60 bytes.
void RecordBytesAppend(const TFolderRecord& record, std::string& bytes) {
  const std::string path = platform::Utf8ToUtf16LEBytes(record.FolderPath);
  TRecordWriter writer(bytes);
  writer.UInt32(static_cast<uint32_t>(path.size()));
  writer.Raw(path);
  writer.SystemTime(record.FileCreationTime);
  writer.SystemTime(record.FileLastAccesTime);
  writer.SystemTime(record.FileLastWriteTime);
  writer.Int32(record.FileAttr);
}

// Both separators count, so a path written with either form is trimmed alike.
bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

}  // namespace

TFoldersCollection::TFoldersCollection() {
  LocalOptionsClear();
  LocalVariablesClear();
}

TFoldersCollection::~TFoldersCollection() = default;

void TFoldersCollection::LocalOptionsClear() { LocalOptions = TLocalOptions{}; }

// Drops the stream without writing the records, so any folders added since the open are lost.
void TFoldersCollection::LocalVariablesClear() {
  LocalVariables.Stream.reset();
  LocalVariables.CollectionIsOpen = false;
  LocalVariables.CollectionDamaged = false;
  FolderArrayClear();
}

void TFoldersCollection::FolderArrayClear() {
  LocalVariables.FolderArray.clear();
  LocalVariables.FolderPathsUpper.clear();
}

// The key is upper-cased, so two paths that differ only in case count as one folder.
void TFoldersCollection::FolderArrayAppend(TFolderRecord Record) {
  LocalVariables.FolderPathsUpper.insert(platform::UpperCase(Record.FolderPath));
  LocalVariables.FolderArray.push_back(std::move(Record));
}

// A path length that runs past the end of the stream is a damaged stream, not a request for memory.
void TFoldersCollection::RecordsLoad() {
  TStreamIO& stream = *LocalVariables.Stream;
  const int64_t end = stream.Size();
  // Records begin right after the header, which the caller has already checked.
  int64_t position = CollectionHeaderSize;
  stream.SetPosition(position);
  // A record cut short at the end of the stream is still appended, with its missing fields zero.
  while (position < end) {
    TFolderRecord record;
    const uint32_t pathLength = TRecordReader(ReadUpTo(stream, position, end, 4)).UInt32();
    if (pathLength > end - position) throw platform::Exception("Folders collection path runs past the end");
    record.FolderPath = CollectionTextFromBytes(ReadUpTo(stream, position, end, pathLength));
    record.FileCreationTime = TRecordReader(ReadUpTo(stream, position, end, kSystemTimeSize)).SystemTime();
    record.FileLastAccesTime = TRecordReader(ReadUpTo(stream, position, end, kSystemTimeSize)).SystemTime();
    record.FileLastWriteTime = TRecordReader(ReadUpTo(stream, position, end, kSystemTimeSize)).SystemTime();
    record.FileAttr = TRecordReader(ReadUpTo(stream, position, end, 4)).Int32();
    FolderArrayAppend(std::move(record));
  }
}

bool TFoldersCollection::CollectionOpen(uint32_t& ErrorCode) {
  // Cleared first so that LastErrorText tells only about this call.
  LocalVariables.FailureReason.Clear();
  if (LocalVariables.CollectionIsOpen) {
    ErrorCode = Code::AlreadyOpen;
    return false;
  }
  const TCollectionStreamPlace place = CollectionStreamPlaceOf(LocalOptions);
  if (place.FilePath.empty()) {
    ErrorCode = Code::NameEmpty;
    return false;
  }
  // The list describes one stream: records of an earlier use would be written into this one.
  FolderArrayClear();
  if (CollectionStreamExists(place)) {
    try {
      LocalVariables.Stream =
          CollectionStreamOpenChecked(place, kFoldersUnicleFileID, Code::DataHeaderFirst, ErrorCode);
      // The header check left its own code (9 to 14) in ErrorCode, and the collection stays
      // closed.
      if (!LocalVariables.Stream) return false;
      RecordsLoad();
    } catch (...) {
      LocalVariables.FailureReason.KeepCurrentException();
      LocalVariables.Stream.reset();
      FolderArrayClear();
      // The partly loaded records were dropped above so that none of them is written back; the
      // flag makes Add refuse.
      LocalVariables.CollectionDamaged = true;
      ErrorCode = Code::Damaged;
      return false;
    }
  } else {
    try {
      // A new stream gets only its header, and the record list stays empty.
      LocalVariables.Stream = CollectionStreamCreate(place, LocalOptions.ProgramInfo, kFoldersUnicleFileID);
    } catch (...) {
      LocalVariables.FailureReason.KeepCurrentException();
      LocalVariables.Stream.reset();
      ErrorCode = Code::CreateFailed;
      return false;
    }
  }
  LocalVariables.CollectionIsOpen = true;
  ErrorCode = Code::OK;
  return true;
}

void TFoldersCollection::RecordsSave() {
  std::string bytes;
  // The whole list is rewritten from memory on each close, in the order of addition.
  for (const TFolderRecord& record : LocalVariables.FolderArray) RecordBytesAppend(record, bytes);
  CollectionRecordsWrite(*LocalVariables.Stream, bytes);
}

bool TFoldersCollection::CollectionClose(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalVariables.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  try {
    // Read-only skips the writing; the stream is released either way.
    if (!LocalOptions.ModeReadOnly) RecordsSave();
    LocalVariables.Stream.reset();
  } catch (...) {
    LocalVariables.FailureReason.KeepCurrentException();
    ErrorCode = Code::CloseFailed;
    return false;
  }
  LocalVariables.CollectionIsOpen = false;
  LocalVariables.CollectionDamaged = false;
  ErrorCode = Code::OK;
  return true;
}

bool TFoldersCollection::Add(const std::string& FolderPath, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalVariables.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  if (LocalVariables.CollectionDamaged) {
    ErrorCode = Code::Damaged;
    return false;
  }
  if (LocalOptions.ModeReadOnly) {
    ErrorCode = Code::ReadOnly;
    return false;
  }
  std::string path = FolderPath;
  const std::string& basePath = LocalOptions.BasePath;
  if (!basePath.empty() && path.compare(0, basePath.size(), basePath) == 0) path.erase(0, basePath.size());
  while (!path.empty() && IsDelimiter(path.back())) path.pop_back();
  // The volume root itself (also when written with extra delimiters) is no folder of its own.
  if (path.empty()) {
    // Returns true: a root is no error, only nothing to record.
    ErrorCode = Code::RootFolder;
    return true;
  }
  if (LocalVariables.FolderPathsUpper.count(platform::UpperCase(path)) != 0) {
    ErrorCode = Code::AlreadyRecorded;
    return true;
  }
  TFolderRecord record;
  // Attributes are read from the path as given; times are read from BasePath plus the trimmed
  // path.
  record.FileAttr = static_cast<int32_t>(platform::GetFileAttributes(FolderPath));
  platform::FindData found;
  // Hidden and system folders are searched for too: a search for folders alone would pass them over and
  // their times would be lost.
  constexpr uint32_t kFolderSearchMask =
      platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM;
  // When the entry cannot be found, the times stay zero instead of failing the call.
  if (!platform::FindEntry(basePath + path, kFolderSearchMask, found)) found = {};
  record.FileCreationTime = CollectionTimeFromFileTime(found.CreationTime);
  record.FileLastAccesTime = CollectionTimeFromFileTime(found.LastAccessTime);
  record.FileLastWriteTime = CollectionTimeFromFileTime(found.LastWriteTime);
  record.FolderPath = std::move(path);
  FolderArrayAppend(std::move(record));
  ErrorCode = Code::OK;
  return true;
}

// Returns false, with no code, when the collection is closed, empty or has no callback. Exceptions
// from the callback are not caught here.
bool TFoldersCollection::EnumerateAll() {
  if (!LocalVariables.CollectionIsOpen || LocalVariables.FolderArray.empty() ||
      !LocalOptions.OnFolderEnumerate) {
    return false;
  }
  for (const TFolderRecord& record : LocalVariables.FolderArray) LocalOptions.OnFolderEnumerate(record);
  return true;
}

/*
 * Keeps the files collection: a B-tree of entries ordered by content identity. Each entry holds
 * the frames its content was cut into and the places (host, folder, name, attributes, times) where
 * that content was seen. CollectionOpen either creates the stream with its header, or checks the
 * header and loads every entry, bounding each stored count and length by the bytes left. An
 * inconsistent stream marks the collection corrupted, and ChecksPass then stops every later call.
 * Changes live only in memory until CollectionSaveNow or CollectionClose rewrites the whole
 * records area in tree order, while counts and memory estimates move with each add and each
 * release.
 */
#include "collections/FilesCollcetionClass.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "container/StreamIOClass.h"
#include "platform/Exceptions.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"

using FilesCollcetionClassHeaders::TFrameMetaInfo;

namespace {

// Written into the data header of a new stream, and required there when an existing one is opened.
constexpr uint32_t kFilesUnicleFileID = 74;
// An atomic unit as stored.
constexpr int64_t kAtomicUnitSize = 48;
// One frame as stored: a 48-byte atomic unit and an 8-byte FrameID.
constexpr int64_t kFrameRecordSize = 56;
// A place's fixed part: HostId 8, split date 8, attributes 4, and three 16-byte times.
constexpr int64_t kPreferenceFixedSize = 68;
// These are estimates, not measured sizes; GetTotalMemoryUsed sums them.
constexpr int64_t kEntryMemory = 64;
constexpr int64_t kFrameMemory = 64;
constexpr int64_t kPreferenceMemoryBase = 88;
// Up to this many places an entry's preferences are compared one by one.
constexpr size_t kPreferenceIndexThreshold = 16;

using Code = TFilesCollectionErrorCode;

// The base plus two bytes per UTF-16 unit of folder and name. Folder "/srv/" and name "a.txt",
// five units each, give 88 + 10 + 10 = 108.
int64_t PreferenceMemory(const TFilePreference& preference) {
  return kPreferenceMemoryBase +
         2 * static_cast<int64_t>(platform::Utf8ToUtf16(preference.FileFolder).size()) +
         2 * static_cast<int64_t>(platform::Utf8ToUtf16(preference.FileName).size());
}

size_t PreferencePathHash(const TFilePreference& preference) {
  const std::hash<std::string> hash;
  // Only folder and name are hashed, so places at one path that differ in other fields share a
  // key, and SamePreference tells them apart.
  return hash(preference.FileFolder) * 31 + hash(preference.FileName);
}

// Equal as date-time values to the millisecond; the day of the week takes no part.
bool SameTime(const platform::SYSTEMTIME& a, const platform::SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

bool SamePreference(const TFilePreference& a, const TFilePreference& b, bool compareSplitDate) {
  // The split date is compared as an exact double, and only when compareSplitDate asks for it.
  return a.FileName == b.FileName && a.FileFolder == b.FileFolder && a.HostId == b.HostId &&
         (!compareSplitDate || a.FileSplitDate == b.FileSplitDate) && a.FileAttr == b.FileAttr &&
         SameTime(a.FileCreationTime, b.FileCreationTime) &&
         SameTime(a.FileLastAccesTime, b.FileLastAccesTime) &&
         SameTime(a.FileLastWriteTime, b.FileLastWriteTime);
}

TFileEntry Probe(const TAtomicUnit& unit) {
  // A probe carries only the key, which is all the tree's comparison looks at.
  TFileEntry probe;
  probe.FileMetaInfo = unit;
  return probe;
}

void EntryBytesBuild(const TFileEntry& entry, std::string& bytes) {
  // The buffer is reused for every entry while saving, so it must start empty.
  bytes.clear();
  TRecordWriter writer(bytes);
  writer.AtomicUnit(entry.FileMetaInfo);
  // Layout: unit 48, frame count 8, frames 56 each, place count 8, then each place as 68 fixed
  // bytes followed by folder and name, each a 4-byte byte length plus UTF-16LE bytes. An entry
  // with no frames and no places is 64 bytes.
  writer.Int64(static_cast<int64_t>(entry.Frames.size()));
  for (const TFrameMetaInfo& frame : entry.Frames) {
    writer.AtomicUnit(frame.AtomicUnit);
    writer.Int64(frame.FrameID);
  }
  writer.Int64(static_cast<int64_t>(entry.Preferences.size()));
  for (const TFilePreference& preference : entry.Preferences) {
    const std::string folder = platform::Utf8ToUtf16LEBytes(preference.FileFolder);
    const std::string name = platform::Utf8ToUtf16LEBytes(preference.FileName);
    writer.Int64(preference.HostId);
    writer.Double(preference.FileSplitDate);
    writer.Int32(preference.FileAttr);
    writer.SystemTime(preference.FileCreationTime);
    writer.SystemTime(preference.FileLastAccesTime);
    writer.SystemTime(preference.FileLastWriteTime);
    // This is a byte length of UTF-16LE text, so it is always even, as TextLoad requires.
    writer.UInt32(static_cast<uint32_t>(folder.size()));
    writer.Raw(folder);
    writer.UInt32(static_cast<uint32_t>(name.size()));
    writer.Raw(name);
  }
}

// Reads the entries area of a stream and knows how much of it remains, so that no length read from the
// stream is trusted beyond the bytes that are really there.
class TEntryStreamReader {
 public:
  TEntryStreamReader(TStreamIO& stream, int64_t position)
      : stream_(stream), position_(position), end_(stream.Size()) {
    stream_.SetPosition(position_);
  }
  int64_t Remaining() const { return end_ - position_; }
  // False when fewer than count bytes remain.
  bool Take(int64_t count, std::string& bytes) {
    // A negative or over-long count is refused before the resize, so a corrupt length never
    // allocates beyond the stream.
    if (count < 0 || count > Remaining()) return false;
    bytes.resize(static_cast<size_t>(count));
    // The position advances only after the whole read succeeded.
    if (!CollectionStreamRead(stream_, bytes.data(), bytes.size())) return false;
    position_ += count;
    return true;
  }

 private:
  TStreamIO& stream_;
  int64_t position_;
  int64_t end_;
};

// One stored string: a byte length that must be even and present, then the UTF-16LE bytes.
bool TextLoad(TEntryStreamReader& reader, std::string& text) {
  std::string bytes;
  if (!reader.Take(4, bytes)) return false;
  // For example, "ab" is stored as length 4 followed by 'a', 0, 'b', 0.
  const uint32_t length = TRecordReader(bytes).UInt32();
  if (length % 2 != 0 || !reader.Take(length, bytes)) return false;
  text = CollectionTextFromBytes(bytes);
  return true;
}

bool PreferenceLoad(TEntryStreamReader& reader, TFilePreference& preference) {
  std::string bytes;
  // Takes the 68 fixed bytes in the order EntryBytesBuild writes them.
  if (!reader.Take(kPreferenceFixedSize, bytes)) return false;
  TRecordReader fields(bytes);
  preference.HostId = fields.Int64();
  preference.FileSplitDate = fields.Double();
  preference.FileAttr = fields.Int32();
  preference.FileCreationTime = fields.SystemTime();
  preference.FileLastAccesTime = fields.SystemTime();
  preference.FileLastWriteTime = fields.SystemTime();
  // Folder before name, as written.
  return TextLoad(reader, preference.FileFolder) && TextLoad(reader, preference.FileName);
}

// 0 when the entry was loaded, 9 when the stream is inconsistent, otherwise the code of the failed adding.
uint32_t EntryLoad(TFilesCollection& collection, TEntryStreamReader& reader) {
  uint32_t code = 0;
  std::string bytes;
  // An entry is at least its unit and its two counts: an entry with no frames and no places ends the stream
  // with exactly those 64 bytes.
  if (reader.Remaining() < kAtomicUnitSize + 16 || !reader.Take(kAtomicUnitSize, bytes))
    return Code::Corrupted;
  // The entry goes into the tree first because frames and places are added by looking it up. A
  // unit already in the tree ends the load with AlreadyListed rather than Corrupted.
  const TAtomicUnit unit = TRecordReader(bytes).AtomicUnit();
  if (!collection.FileAdd(unit, code)) return code;

  if (!reader.Take(8, bytes)) return Code::Corrupted;
  const int64_t frames = TRecordReader(bytes).Int64();
  // Every frame record must be there and still leave room for the preference count.
  if (frames < 0 || frames > (reader.Remaining() - 8) / kFrameRecordSize) return Code::Corrupted;
  if (!reader.Take(frames * kFrameRecordSize, bytes)) return Code::Corrupted;
  TRecordReader frameFields(bytes);
  for (int64_t i = 0; i < frames; ++i) {
    const TAtomicUnit frameUnit = frameFields.AtomicUnit();
    const int64_t frameID = frameFields.Int64();
    // A repeated FrameID succeeds with FrameListed here, so it is skipped and the load goes on.
    if (!collection.FileFrameAdd(unit, frameID, frameUnit, code)) return code;
  }

  if (reader.Remaining() < 8 || !reader.Take(8, bytes)) return Code::Corrupted;
  const int64_t preferences = TRecordReader(bytes).Int64();
  // The smallest place is 68 fixed bytes plus two 4-byte lengths, 76 bytes, so 152 remaining bytes
  // allow at most two.
  if (preferences < 0 || preferences > reader.Remaining() / (kPreferenceFixedSize + 8))
    return Code::Corrupted;
  for (int64_t i = 0; i < preferences; ++i) {
    TFilePreference preference;
    if (reader.Remaining() <= 80 || !PreferenceLoad(reader, preference)) return Code::Corrupted;
    // An identical place fails with AlreadyListed, which ends the load with that code.
    if (!collection.FilePreferenceAdd(unit, preference, code)) return code;
  }
  return Code::OK;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

// Folder (with its trailing delimiter) and name of a path: drive paths use '\', host paths '/'.
void PathSplit(const std::string& path, std::string& folder, std::string& name) {
  const size_t cut = platform::IsDrivePath(path) ? path.find_last_of("\\:") : path.find_last_of('/');
  // With no delimiter, the folder is empty and the whole path is the name.
  const size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
  folder = path.substr(0, nameStart);
  name = path.substr(nameStart);
}

}  // namespace

TFilesCollection::TFilesCollection() {
  BTree.SetComparisonCallback([](const void* FirstKey, const void* SecondKey, TBalance& Result) {
    // Entries are ordered and matched by FileMetaInfo alone.
    Result =
        static_cast<TBalance>(AtomicUnitCompare(static_cast<const TFileEntry*>(FirstKey)->FileMetaInfo,
                                                static_cast<const TFileEntry*>(SecondKey)->FileMetaInfo));
  });
  // Every entry the tree drops passes through EntryRelease, which lowers the counters and frees
  // it.
  BTree.SetDeleteCallback([this](void* Data) { EntryRelease(Data); });
}

TFilesCollection::~TFilesCollection() {
  // Entries are released without saving; only CollectionClose or CollectionSaveNow write them.
  CatalogueRelease();
  LocalVariables.CollectionFileStream.reset();
}

void TFilesCollection::SetCollectionFileFolder(const std::string& Value) {
  LocalOptions.CollectionFileFolder = Value;
  // An empty value stays empty, so CollectionOpen reports FolderEmpty. "/data" becomes "/data/",
  // while a drive path gets '\'.
  if (!Value.empty() && !IsPathDelimiter(Value.back())) {
    LocalOptions.CollectionFileFolder += platform::IsDrivePath(Value) ? '\\' : '/';
  }
}

int64_t TFilesCollection::GetTotalMemoryUsed() const {
  return LocalVariables.FrameMetaInfoMemoryVolume + LocalVariables.FilePreferenceMemoryVolume +
         LocalVariables.FileMetaInfoMemoryVolume;
}

bool TFilesCollection::ChecksPass(bool change, uint32_t& ErrorCode) const {
  // The checks run in this order, so a closed collection reports NotOpen before anything else.
  // ReadOnly applies only when change is true.
  if (!LocalOptions.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  if (LocalVariables.CollectionCorrupted) {
    ErrorCode = Code::Corrupted;
    return false;
  }
  if (change && LocalOptions.ModeReadOnly) {
    ErrorCode = Code::ReadOnly;
    return false;
  }
  return true;
}

void TFilesCollection::EntryRelease(void* Data) {
  const auto* entry = static_cast<TFileEntry*>(Data);
  const auto frames = static_cast<int64_t>(entry->Frames.size());
  LocalVariables.FrameMetaInfoCount -= frames;
  LocalVariables.FrameMetaInfoMemoryVolume -= frames * kFrameMemory;
  for (const TFilePreference& preference : entry->Preferences) {
    LocalVariables.FilePreferenceCount -= 1;
    LocalVariables.FilePreferenceMemoryVolume -= PreferenceMemory(preference);
  }
  LocalVariables.FileMetaInfoCount -= 1;
  LocalVariables.FileMetaInfoMemoryVolume -= kEntryMemory;
  // Deleting the entry also frees its lazily built FrameIDs and PreferencePaths.
  delete entry;
}

void TFilesCollection::CatalogueRelease() {
  uint32_t ignored = 0;
  // EntryRelease cannot fail, so the wipe always succeeds.
  (void)BTree.Wipe(ignored);
  // The counters are set to zero whatever the per-entry decrements left.
  LocalVariables.FrameMetaInfoCount = 0;
  LocalVariables.FilePreferenceCount = 0;
  LocalVariables.FileMetaInfoCount = 0;
  LocalVariables.FrameMetaInfoMemoryVolume = 0;
  LocalVariables.FilePreferenceMemoryVolume = 0;
  LocalVariables.FileMetaInfoMemoryVolume = 0;
}

bool TFilesCollection::CollectionOpen(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (LocalOptions.CollectionIsOpen) {
    ErrorCode = Code::AlreadyOpen;
    return false;
  }
  if (LocalOptions.CollectionFileName.empty()) {
    ErrorCode = Code::FileNameEmpty;
    return false;
  }
  if (LocalOptions.CollectionFileFolder.empty()) {
    ErrorCode = Code::FolderEmpty;
    return false;
  }
  const TCollectionStreamPlace place = CollectionStreamPlaceOf(LocalOptions);
  // Preset so that any exception while opening or writing the header returns StreamFailed.
  ErrorCode = Code::StreamFailed;
  // A new stream gets its header now and has no entries to load; an existing one is checked and
  // then loaded.
  const bool exists = CollectionStreamExists(place);
  try {
    LocalVariables.CollectionFileStream =
        CollectionStreamOpen(place, exists ? CollectionStreamModeOpen : CollectionStreamModeCreate);
    if (!exists) {
      LocalVariables.CollectionFileStream->SetPosition(0);
      CollectionStreamWrite(*LocalVariables.CollectionFileStream,
                            CollectionHeaderBytes(LocalOptions.ProgramInfo, kFilesUnicleFileID));
    }
  } catch (...) {
    // The exception is kept as the failure reason and the stream is dropped, leaving the
    // collection closed.
    LocalVariables.FailureReason.KeepCurrentException();
    LocalVariables.CollectionFileStream.reset();
    return false;
  }
  if (exists && !CollectionDataHeaderCheck(*LocalVariables.CollectionFileStream, kFilesUnicleFileID,
                                           Code::DataHeaderFirst, ErrorCode)) {
    LocalVariables.CollectionFileStream.reset();
    return false;
  }
  // Marked open before loading, because the loader adds through FileAdd, FileFrameAdd and
  // FilePreferenceAdd, whose ChecksPass needs an open collection.
  LocalOptions.CollectionIsOpen = true;
  ErrorCode = Code::OK;
  if (!exists) return true;

  uint32_t loadCode = Code::Corrupted;
  const bool readOnly = LocalOptions.ModeReadOnly;
  // Read-only is lifted for the load so that ChecksPass(true) lets the adds through. The catch
  // below ensures it is restored.
  LocalOptions.ModeReadOnly = false;
  try {
    loadCode = EntriesLoad();
  } catch (...) {
    LocalVariables.FailureReason.KeepCurrentException();
    loadCode = Code::Corrupted;
  }
  LocalOptions.ModeReadOnly = readOnly;
  // Only Corrupted blocks later calls. Any other load code, such as AlreadyListed for a repeated
  // unit, returns false with the collection still open and holding what loaded so far, so it must
  // still be closed.
  if (loadCode == Code::Corrupted) LocalVariables.CollectionCorrupted = true;
  ErrorCode = loadCode;
  return loadCode == Code::OK;
}

uint32_t TFilesCollection::EntriesLoad() {
  // Entries start right behind the 76-byte header.
  TEntryStreamReader reader(*LocalVariables.CollectionFileStream, CollectionHeaderSize);
  // Each EntryLoad either takes at least 64 bytes or fails, so the loop ends exactly at the end of
  // the stream.
  while (reader.Remaining() > 0) {
    const uint32_t code = EntryLoad(*this, reader);
    if (code != Code::OK) return code;
  }
  return Code::OK;
}

bool TFilesCollection::CollectionSaveNow(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalOptions.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  if (LocalOptions.ModeReadOnly) {
    ErrorCode = Code::ReadOnly;
    return false;
  }
  TStreamIO& stream = *LocalVariables.CollectionFileStream;
  try {
    // The records area is rewritten from the header on, one entry at a time in tree order.
    stream.SetPosition(CollectionHeaderSize);
    std::string bytes;
    // The Next flag is left alone, so every entry is written.
    BTree.SetEnumerateAllCallback([&](void* Data, bool&) {
      EntryBytesBuild(*static_cast<const TFileEntry*>(Data), bytes);
      CollectionStreamWrite(stream, bytes);
    });
    uint32_t treeCode = 0;
    // A tree failure becomes an exception, so the single catch reports WriteFailed.
    if (!BTree.Enumerate(treeCode)) {
      throw platform::Exception(
          MessageWithReason("Files collection entries not written", BTree.LastErrorText()));
    }
    // Truncates so that a smaller catalogue leaves no old records behind.
    stream.SetSize(stream.Position());
  } catch (...) {
    LocalVariables.FailureReason.KeepCurrentException();
    ErrorCode = Code::WriteFailed;
    return false;
  }
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::CollectionClose(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalOptions.CollectionIsOpen) {
    ErrorCode = Code::NotOpen;
    return false;
  }
  // A read-only collection closes without saving. A failed save leaves the collection open with
  // its stream and entries.
  if (!LocalOptions.ModeReadOnly && !CollectionSaveNow(ErrorCode)) return false;
  LocalVariables.CollectionFileStream.reset();
  LocalOptions.CollectionIsOpen = false;
  LocalVariables.CollectionCorrupted = false;
  // The entries belong to the stream just closed; a later open loads its own.
  CatalogueRelease();
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::FileOverallAdd(const std::string& FullFilePath, TAtomicUnit& FileMetaInfo,
                                      uint32_t& ErrorCode) {
  // Uses AtomicUnitOfFile as the digest; the overload below takes any digest function.
  return FileOverallAdd(FullFilePath, FileMetaInfo, ErrorCode,
                        [](const std::string& Path) { return AtomicUnitOfFile(Path); });
}

bool TFilesCollection::FileOverallAdd(
    const std::string& FullFilePath, TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode,
    const std::function<TAtomicUnit(const std::string& FullFilePath)>& Digest) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(true, ErrorCode)) return false;
  if (!platform::FileExists(FullFilePath)) {
    ErrorCode = Code::FileMissing;
    return false;
  }
  // FileMetaInfo is set here, before any add, so the caller gets the digest even when an add
  // fails.
  FileMetaInfo = Digest(FullFilePath);

  TFilePreference preference;
  preference.HostId = LocalOptions.HostIDLocal;
  // With split dates inactive, the date is 0 and PreferenceKnown ignores it.
  preference.FileSplitDate = LocalOptions.FileSplitDateIsActive ? platform::Now() : 0;
  PathSplit(FullFilePath, preference.FileFolder, preference.FileName);
  preference.FileAttr = static_cast<int32_t>(platform::GetFileAttributes(FullFilePath));
  platform::FindData found;
  // When the directory entry cannot be found, zeroed find data supplies the times.
  if (!platform::FindEntry(FullFilePath, platform::kSearchAnyFile, found)) found = {};
  preference.FileCreationTime = CollectionTimeFromFileTime(found.CreationTime);
  preference.FileLastAccesTime = CollectionTimeFromFileTime(found.LastAccessTime);
  preference.FileLastWriteTime = CollectionTimeFromFileTime(found.LastWriteTime);

  // A known content or an identical place are no failures; anything else is, and is not hidden.
  if (!FileAdd(FileMetaInfo, ErrorCode) && ErrorCode != Code::AlreadyListed) return false;
  if (!FilePreferenceAdd(FileMetaInfo, preference, ErrorCode) && ErrorCode != Code::AlreadyListed)
    return false;
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::FileOverallAdd(const std::string& FullFilePath, uint32_t& ErrorCode) {
  TAtomicUnit ignored;
  return FileOverallAdd(FullFilePath, ignored, ErrorCode);
}

bool TFilesCollection::FileAdd(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(true, ErrorCode)) return false;
  // The candidate doubles as the probe. The unique_ptr frees it on each early return and gives it
  // up only once the tree holds it.
  auto entry = std::make_unique<TFileEntry>(Probe(FileMetaInfo));
  uint32_t treeCode = 0;
  if (BTree.ExistanceCheck(entry.get(), treeCode)) {
    ErrorCode = Code::AlreadyListed;
    return false;
  }
  if (!BTree.Add(entry.get(), treeCode)) {
    LocalVariables.FailureReason.Keep(BTree.LastErrorText());
    // Tree codes are reported offset from TreeAddFailedFirst.
    ErrorCode = Code::TreeAddFailedFirst + treeCode;
    return false;
  }
  entry.release();
  LocalVariables.FileMetaInfoCount += 1;
  LocalVariables.FileMetaInfoMemoryVolume += kEntryMemory;
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::EntryFind(const TAtomicUnit& FileMetaInfo, TFileEntry*& Entry, uint32_t& ErrorCode) {
  const TFileEntry probe = Probe(FileMetaInfo);
  void* data = nullptr;
  uint32_t treeCode = 0;
  if (!BTree.Get(&probe, data, treeCode)) {
    LocalVariables.FailureReason.Keep(BTree.LastErrorText());
    // A failed Get with tree code 0 means the key is absent; any other code is a tree fault.
    ErrorCode = treeCode != 0 ? Code::TreeLookupFailed : Code::EntryNotFound;
    return false;
  }
  if (data == nullptr) {
    ErrorCode = Code::TreeRecordEmpty;
    return false;
  }
  // The entry stays owned by the tree, and the pointer is good until the entry is deleted or
  // wiped.
  Entry = static_cast<TFileEntry*>(data);
  return true;
}

bool TFilesCollection::FileDelete(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(true, ErrorCode)) return false;
  const TFileEntry probe = Probe(FileMetaInfo);
  uint32_t treeCode = 0;
  if (!BTree.ExistanceCheck(&probe, treeCode)) {
    ErrorCode = Code::DeleteNotFound;
    return false;
  }
  if (!BTree.Delete(&probe, treeCode)) {
    LocalVariables.FailureReason.Keep(BTree.LastErrorText());
    ErrorCode = Code::TreeDeleteFailed;
    return false;
  }
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::FileExistanceCheck(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(false, ErrorCode)) return false;
  const TFileEntry probe = Probe(FileMetaInfo);
  uint32_t treeCode = 0;
  if (!BTree.ExistanceCheck(&probe, treeCode)) {
    ErrorCode = Code::NoSuchEntry;
    return false;
  }
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::PreferenceKnown(TFileEntry& Entry, const TFilePreference& Preference) const {
  const bool compareSplitDate = LocalOptions.FileSplitDateIsActive;
  // Up to 16 places are scanned one by one; beyond that, the path index narrows the candidates.
  if (Entry.PreferencePaths == nullptr) {
    return std::any_of(Entry.Preferences.begin(), Entry.Preferences.end(), [&](const TFilePreference& known) {
      return SamePreference(known, Preference, compareSplitDate);
    });
  }
  // The hash picks out the places at the same path, and SamePreference settles hash collisions and
  // the other fields.
  const auto [first, last] = Entry.PreferencePaths->equal_range(PreferencePathHash(Preference));
  return std::any_of(first, last, [&](const auto& candidate) {
    return SamePreference(Entry.Preferences[candidate.second], Preference, compareSplitDate);
  });
}

bool TFilesCollection::FilePreferenceAdd(const TAtomicUnit& FileMetaInfo,
                                         const TFilePreference& FilePreference, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(true, ErrorCode)) return false;
  TFileEntry* entry = nullptr;
  if (!EntryFind(FileMetaInfo, entry, ErrorCode)) return false;
  if (PreferenceKnown(*entry, FilePreference)) {
    ErrorCode = Code::AlreadyListed;
    return false;
  }
  // Places are only appended here, so the positions kept in the index stay valid.
  entry->Preferences.push_back(FilePreference);
  if (entry->PreferencePaths != nullptr) {
    entry->PreferencePaths->emplace(PreferencePathHash(FilePreference), entry->Preferences.size() - 1);
  } else if (entry->Preferences.size() > kPreferenceIndexThreshold) {
    entry->PreferencePaths = std::make_unique<std::unordered_multimap<size_t, size_t>>();
    for (size_t i = 0; i < entry->Preferences.size(); ++i) {
      entry->PreferencePaths->emplace(PreferencePathHash(entry->Preferences[i]), i);
    }
  }
  LocalVariables.FilePreferenceCount += 1;
  LocalVariables.FilePreferenceMemoryVolume += PreferenceMemory(FilePreference);
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::FileFrameAdd(const TAtomicUnit& FileMetaInfo, int64_t FrameID,
                                    const TAtomicUnit& AtomicUnit, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(true, ErrorCode)) return false;
  TFileEntry* entry = nullptr;
  if (!EntryFind(FileMetaInfo, entry, ErrorCode)) return false;
  TFrameMetaInfoArray& frames = entry->Frames;
  // Pieces arrive in file order; only IDs out of that order need a set to be found in.
  if (entry->FrameIDs == nullptr && !frames.empty() && FrameID <= frames.back().FrameID) {
    const auto byID = [](const TFrameMetaInfo& frame, int64_t id) { return frame.FrameID < id; };
    const auto at = std::lower_bound(frames.begin(), frames.end(), FrameID, byID);
    if (at != frames.end() && at->FrameID == FrameID) {
      ErrorCode = Code::FrameListed;
      // A repeated ID returns true; only ErrorCode shows that nothing was added.
      return true;
    }
    entry->FrameIDs = std::make_unique<std::unordered_set<int64_t>>();
    for (const TFrameMetaInfo& frame : frames) entry->FrameIDs->insert(frame.FrameID);
  }
  // Once the set exists, it decides every later ID.
  if (entry->FrameIDs != nullptr && !entry->FrameIDs->insert(FrameID).second) {
    ErrorCode = Code::FrameListed;
    return true;
  }
  frames.push_back(TFrameMetaInfo{AtomicUnit, FrameID});
  LocalVariables.FrameMetaInfoCount += 1;
  LocalVariables.FrameMetaInfoMemoryVolume += kFrameMemory;
  ErrorCode = Code::OK;
  return true;
}

bool TFilesCollection::FileEnumerateAll(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!ChecksPass(false, ErrorCode)) return false;
  if (!LocalOptions.PEnumerateAllCallBack) {
    ErrorCode = Code::CallbackMissing;
    return false;
  }
  // The callback sees the entry's vectors by reference, valid only during the call, and can end
  // the walk through Next.
  BTree.SetEnumerateAllCallback([this](void* Data, bool& Next) {
    const auto* entry = static_cast<const TFileEntry*>(Data);
    LocalOptions.PEnumerateAllCallBack(entry->FileMetaInfo, entry->Preferences, entry->Frames, Next);
  });
  uint32_t treeCode = 0;
  if (!BTree.Enumerate(treeCode)) {
    LocalVariables.FailureReason.Keep(BTree.LastErrorText());
    // An enumeration failure is reported as WriteFailed.
    ErrorCode = Code::WriteFailed;
    return false;
  }
  ErrorCode = Code::OK;
  return true;
}

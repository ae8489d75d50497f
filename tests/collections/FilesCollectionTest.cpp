/*
 * Tests TFilesCollection, a catalogue keyed by atomic units (two digests and a size) in which each
 * content holds an ordered list of places and a list of numbered frames. Hand-built little-endian
 * streams pin down the saved layout, and corrupted streams must fail with their own codes. Further
 * tests cover merging identical contents, the rules for repeated frames and places, memory
 * accounting, the result codes and texts for misuse, a full disk and an unreadable sector, and a
 * save and reload through a plain file, a container and a scrambled container. The Files helper
 * sets up where the collection is kept, and Entries returns its contents in a fixed order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "collections/CollectionTestSupport.h"
#include "collections/FilesCollcetionClass.h"
#include "common/ProgramInfoClass.h"
#include "container/FileSizeLimit.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "support/ZoneScope.h"

using FilesCollcetionClassHeaders::TFrameMetaInfo;

bool operator==(const TFilePreference& a, const TFilePreference& b) {
  // The split date is compared bit for bit, so two identical doubles always compare equal.
  return a.FileFolder == b.FileFolder && a.FileName == b.FileName && a.HostId == b.HostId &&
         std::memcmp(&a.FileSplitDate, &b.FileSplitDate, sizeof a.FileSplitDate) == 0 &&
         a.FileAttr == b.FileAttr && a.FileCreationTime == b.FileCreationTime &&
         a.FileLastAccesTime == b.FileLastAccesTime && a.FileLastWriteTime == b.FileLastWriteTime;
}

namespace FilesCollcetionClassHeaders {
bool operator==(const TFrameMetaInfo& a, const TFrameMetaInfo& b) {
  // Declared in the record's own namespace so that argument-dependent lookup finds it when vectors
  // of frames are compared.
  return std::memcmp(&a.AtomicUnit, &b.AtomicUnit, sizeof a.AtomicUnit) == 0 && a.FrameID == b.FrameID;
}
}  // namespace FilesCollcetionClassHeaders

namespace {

using collectiontest::Place;
using testsupport::Le32Bytes;
using testsupport::Le64Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

struct Entry {
  TAtomicUnit unit;
  TPreferenceArray preferences;
  TFrameMetaInfoArray frames;
  // The unit is compared as raw bytes, so its reserved field must match too.
  bool operator==(const Entry& other) const {
    return std::memcmp(&unit, &other.unit, sizeof unit) == 0 && preferences == other.preferences &&
           frames == other.frames;
  }
};

class Files {
 public:
  // In a container the collection writes to output 2, as the stream with ID 74 and name
  // FilesCollection.bin.
  Files(const TempDir& dir, Place place, bool readOnly) {
    collection.SetCollectionFileFolder(dir.Path());
    collection.SetCollectionFileName("Files.collection");
    collection.SetModeReadOnly(readOnly);
    if (place != Place::PlainFile) {
      container =
          collectiontest::ContainerOpen(dir.File("image.qimg"), place == Place::ScrambledContainer, readOnly);
      collection.SetOutputTo(2);
      collection.SetStreamIOIOID(74);
      collection.SetStreamIOIOName("FilesCollection.bin");
      collection.SetStreamIOContainer(container.get());
    }
  }
  ~Files() {
    uint32_t code = 0;
    // Tests that need the close to succeed close and check it themselves.
    if (collection.CollectionIsOpen()) (void)collection.CollectionClose(code);
    if (container) container->Close();
  }

  // Every entry, ordered by atomic unit (the stored order follows the tree's shape).
  std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    collection.SetOnEnumerateAllCallBack([&entries](const TAtomicUnit& unit,
                                                    const TPreferenceArray& preferences,
                                                    const TFrameMetaInfoArray& frames, bool&) {
      entries.push_back(Entry{unit, preferences, frames});
    });
    uint32_t code = 99;
    EXPECT_TRUE(collection.FileEnumerateAll(code));
    EXPECT_EQ(code, 0u);
    // Sorting by unit makes the result independent of the tree's shape, so saved and reloaded
    // lists can be compared directly.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return AtomicUnitCompare(a.unit, b.unit) < 0; });
    return entries;
  }

  std::unique_ptr<TStreamIOContainer> container;
  TFilesCollection collection;
};

std::string Header(uint32_t id = 74) {
  // The program's file header, two zero words and the stream ID. 74 marks a files collection, and
  // 41 marks a folders one, which a files collection refuses.
  return ProgramInfoInUse().FileHeader().ToBytes() + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(id);
}

// 48 bytes: MD5 bytes first..first+15, SHA-1 field first+16..first+35, Reserved 0, Size.
std::string UnitBytes(unsigned char first, int64_t size) {
  std::string bytes;
  // The char wraps past 255, so a first byte of 0x80 runs 0x80 to 0xA3.
  for (int i = 0; i < 36; ++i) bytes.push_back(static_cast<char>(first + i));
  return bytes + Le32Bytes(0) + Le64Bytes(size);
}

TAtomicUnit Unit(unsigned char first, int64_t size) {
  TAtomicUnit unit;
  // Copies the 48 laid-out bytes into the unit, the same bytes a stream would hold.
  std::memcpy(&unit, UnitBytes(first, size).data(), sizeof unit);
  return unit;
}

std::string Utf16(const std::string& text) { return platform::Utf8ToUtf16LEBytes(text); }

// Three 16-byte time records, the middle one all zero.
const std::string kTimes =
    std::string("\xE6\x07\x03\x00\x02\x00\x0F\x00\x0A\x00\x14\x00\x1E\x00\xF4\x01", 16) +
    std::string(16, '\0') +
    std::string("\xE7\x07\x0C\x00\x00\x00\x1F\x00\x17\x00\x3B\x00\x3B\x00\xE7\x03", 16);

// HostId 7, FileSplitDate 44000.5, FileAttr 0x21, the times above, then the two texts with their lengths.
std::string PreferenceBytes(const std::string& folderBytes, const std::string& nameBytes) {
  double date = 44000.5;
  uint64_t bits = 0;
  // The double is stored as its raw 8 bytes.
  std::memcpy(&bits, &date, sizeof bits);
  // The fixed part is 8 + 8 + 4 + 48 + 4 + 4 = 76 bytes. Each text carries a 32-bit length in
  // bytes, so UTF-16 text always has an even length.
  return Le64Bytes(7) + Le64Bytes(static_cast<int64_t>(bits)) + Le32Bytes(0x21) + kTimes +
         Le32Bytes(folderBytes.size()) + folderBytes + Le32Bytes(nameBytes.size()) + nameBytes;
}

const std::string kPreference = PreferenceBytes(Utf16("E:\\Docs\\"), Utf16("a.txt"));
// One entry: unit, two frame records, one preference.
const std::string kEntry = UnitBytes(1, 5) + Le64Bytes(2) + UnitBytes(0x40, 3) + Le64Bytes(0) +
                           UnitBytes(0x80, 2) + Le64Bytes(1) + Le64Bytes(1) + kPreference;

TEST(FilesCollection, StreamLayoutMatchesHandBuiltBytes) {
  // The folder "E:\\Docs\\" is 8 UTF-16 characters (16 bytes) and "a.txt" is 10 bytes, giving 76 +
  // 16 + 10 = 102.
  ASSERT_EQ(kPreference.size(), 76u + 16 + 10);
  TempDir dir;
  {
    Files files(dir, Place::PlainFile, false);
    uint32_t code = 99;
    ASSERT_TRUE(files.collection.CollectionOpen(code));
    // Opening a new collection writes the header at once.
    EXPECT_EQ(ReadFileBytes(dir.File("Files.collection")), Header());
    ASSERT_TRUE(files.collection.CollectionSaveNow(code));
    EXPECT_EQ(code, 0u);
    // An empty catalogue is just the 76-byte header.
    EXPECT_EQ(ReadFileBytes(dir.File("Files.collection")).size(), 76u);
  }
  const std::string fixture = Header() + kEntry;
  WriteFileBytes(dir.File("Files.collection"), fixture);
  {
    Files files(dir, Place::PlainFile, false);
    uint32_t code = 99;
    ASSERT_TRUE(files.collection.CollectionOpen(code));
    EXPECT_EQ(code, 0u);
    const std::vector<Entry> entries = files.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(AtomicUnitCompare(entries[0].unit, Unit(1, 5)), 0);
    EXPECT_EQ(entries[0].frames, (TFrameMetaInfoArray{{Unit(0x40, 3), 0}, {Unit(0x80, 2), 1}}));
    ASSERT_EQ(entries[0].preferences.size(), 1u);
    const TFilePreference& preference = entries[0].preferences[0];
    EXPECT_EQ(preference.FileFolder, "E:\\Docs\\");
    EXPECT_EQ(preference.FileName, "a.txt");
    EXPECT_EQ(preference.HostId, 7);
    EXPECT_EQ(preference.FileSplitDate, 44000.5);
    EXPECT_EQ(preference.FileAttr, 0x21);
    EXPECT_EQ(preference.FileCreationTime, (platform::SYSTEMTIME{2022, 3, 2, 15, 10, 20, 30, 500}));
    EXPECT_EQ(preference.FileLastWriteTime, (platform::SYSTEMTIME{2023, 12, 0, 31, 23, 59, 59, 999}));
    // 64 per entry, 64 per frame, and 88 plus the UTF-16 text bytes per place: 64 + 128 + 114 =
    // 306.
    EXPECT_EQ(files.collection.TotalMemoryUsed(), 64 + 2 * 64 + (88 + 16 + 10));
    ASSERT_TRUE(files.collection.CollectionClose(code));
  }
  // Closing an unchanged collection writes back exactly the bytes it loaded.
  EXPECT_EQ(ReadFileBytes(dir.File("Files.collection")), fixture);
}

TEST(FilesCollection, InconsistentStreamsFailToLoad) {
  const std::string entryHead = UnitBytes(1, 5) + Le64Bytes(0);
  struct Case {
    const char* name;
    std::string stream;
    uint32_t code;
  };
  const Case cases[] = {
      {"folders collection", Header(41), 7},
      {"entry cut short", Header() + UnitBytes(1, 5), 9},
      {"missing preference count", Header() + entryHead, 9},
      {"odd folder length", Header() + entryHead + Le64Bytes(1) + PreferenceBytes("E\0:\0\\", Utf16("a.txt")),
       9},
      {"odd name length", Header() + entryHead + Le64Bytes(1) + PreferenceBytes(Utf16("E:\\"), "a\0b"), 9},
      {"forged frame count",
       Header() + UnitBytes(1, 5) + Le64Bytes(int64_t{1} << 58) + std::string(200, '\0'), 9},
      {"negative frame count", Header() + UnitBytes(1, 5) + Le64Bytes(-1) + std::string(200, '\0'), 9},
      {"forged preference count", Header() + entryHead + Le64Bytes(int64_t{1} << 60) + kPreference, 9},
      {"forged folder length",
       Header() + entryHead + Le64Bytes(1) + kPreference.substr(0, 68) + Le32Bytes(0x7FFFFFFE) +
           std::string(100, 'x'),
       9},
      {"same content twice", Header() + kEntry + kEntry, 8},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("Files.collection"), c.stream);
    Files files(dir, Place::PlainFile, true);
    uint32_t code = 99;
    EXPECT_FALSE(files.collection.CollectionOpen(code)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    // Only code 9 marks the collection as corrupted, and a read-only open stays read-only whatever
    // the failure.
    EXPECT_EQ(files.collection.CollectionCorrupted(), c.code == 9) << c.name;
    EXPECT_TRUE(files.collection.ModeReadOnly()) << c.name;
    // A foreign header gives no open collection to check further.
    if (c.code == 7) continue;
    // A failed load leaves the collection open with what was loaded; closing it writes nothing.
    EXPECT_TRUE(files.collection.CollectionIsOpen()) << c.name;
    if (c.code == 9) {
      // After a corrupted load, lookups fail with code 9 even for the entry that was read before
      // the damage.
      EXPECT_FALSE(files.collection.FileExistanceCheck(Unit(1, 5), code));
      EXPECT_EQ(code, 9u) << c.name;
    }
    EXPECT_TRUE(files.collection.CollectionClose(code)) << c.name;
    // The stream file is left exactly as it was.
    EXPECT_EQ(ReadFileBytes(dir.File("Files.collection")), c.stream) << c.name;
  }
}

// Entries without places (and without frames) are written as their unit and two zero counts; the last one
// of them ends the stream and must load again.
TEST(FilesCollection, EntriesWithoutFramesOrPlacesComeBack) {
  TempDir dir;
  std::vector<Entry> saved;
  {
    Files files(dir, Place::PlainFile, false);
    uint32_t code = 99;
    ASSERT_TRUE(files.collection.CollectionOpen(code));
    ASSERT_TRUE(files.collection.FileAdd(Unit(1, 5), code));
    ASSERT_TRUE(files.collection.FileFrameAdd(Unit(1, 5), 0, Unit(0x40, 5), code));
    ASSERT_TRUE(files.collection.FileAdd(Unit(2, 0), code));
    saved = files.Entries();
    ASSERT_TRUE(files.collection.CollectionClose(code));
  }
  // Unit 2 is written before unit 1, following the tree. Each frame is its unit and ID 0, and each
  // zero count of places ends its entry.
  EXPECT_EQ(ReadFileBytes(dir.File("Files.collection")),
            Header() + UnitBytes(2, 0) + Le64Bytes(0) + Le64Bytes(0) + UnitBytes(1, 5) + Le64Bytes(1) +
                UnitBytes(0x40, 5) + Le64Bytes(0) + Le64Bytes(0));
  Files files(dir, Place::PlainFile, true);
  uint32_t code = 99;
  ASSERT_TRUE(files.collection.CollectionOpen(code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(files.collection.CollectionCorrupted());
  EXPECT_EQ(files.Entries(), saved);
}

TEST(FilesCollection, IdenticalContentsShareOneEntryWithPlacesInOrder) {
  TempDir dir;
  const std::string volume = dir.File("volume");
  std::filesystem::create_directories(volume + "/sub");
  WriteFileBytes(volume + "/sub/b.txt", "same bytes");
  WriteFileBytes(volume + "/a.txt", "same bytes");
  WriteFileBytes(volume + "/empty.txt", "");
  Files files(dir, Place::PlainFile, false);
  // With the split date off, places store 0 as their split date.
  files.collection.SetFileSplitDateIsActive(false);
  uint32_t code = 99;
  ASSERT_TRUE(files.collection.CollectionOpen(code));

  TAtomicUnit first, second, again, empty;
  ASSERT_TRUE(files.collection.FileOverallAdd(volume + "/sub/b.txt", first, code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(files.collection.FileOverallAdd(volume + "/a.txt", second, code));
  EXPECT_EQ(code, 0u);
  // Adding the same path again adds no place, so three places remain in total.
  ASSERT_TRUE(files.collection.FileOverallAdd(volume + "/sub/b.txt", again, code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(files.collection.FileOverallAdd(volume + "/empty.txt", empty, code));
  EXPECT_EQ(AtomicUnitCompare(first, second), 0);
  EXPECT_EQ(AtomicUnitCompare(first, again), 0);
  EXPECT_EQ(first.Size, 10);
  EXPECT_EQ(empty.Size, 0);
  // A missing file returns code 25; it does not throw.
  EXPECT_FALSE(files.collection.FileOverallAdd(volume + "/missing.txt", code));
  EXPECT_EQ(code, 25u);
  {
    // A file that cannot be opened for digesting is the caller's to handle.
    platform::FileStream locked(volume + "/empty.txt", platform::fmOpenRead | platform::fmShareExclusive);
    // The exclusive lock makes opening the file for digesting throw EFileError.
    EXPECT_THROW((void)files.collection.FileOverallAdd(volume + "/empty.txt", code), platform::EFileError);
  }

  EXPECT_EQ(files.collection.FileMetaInfoCount(), 2);
  EXPECT_EQ(files.collection.FilePreferenceCount(), 3);
  const std::vector<Entry> entries = files.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // Sorted by unit, the empty file's entry comes first; FileOverallAdd adds no frames.
  EXPECT_TRUE(entries[0].frames.empty());
  const TPreferenceArray& places = entries[1].preferences;
  ASSERT_EQ(places.size(), 2u);
  // Places keep the order they were added in, and the folder keeps the separator given in the
  // path.
  EXPECT_EQ(places[0].FileFolder, volume + "/sub/");
  EXPECT_EQ(places[0].FileName, "b.txt");
  EXPECT_EQ(places[1].FileFolder, volume + "/");
  EXPECT_EQ(places[1].FileName, "a.txt");
  EXPECT_EQ(places[1].FileSplitDate, 0.0);
  EXPECT_EQ(static_cast<uint32_t>(places[1].FileAttr), platform::GetFileAttributes(volume + "/a.txt"));
  // The identical place itself is refused.
  EXPECT_FALSE(files.collection.FilePreferenceAdd(first, places[0], code));
  EXPECT_EQ(code, 8u);
}

TEST(FilesCollection, FramesKeepFileOrderAndRefuseRepeatedIndexes) {
  TempDir dir;
  Files files(dir, Place::PlainFile, false);
  uint32_t code = 99;
  ASSERT_TRUE(files.collection.CollectionOpen(code));
  const TAtomicUnit file = Unit(1, 100);
  ASSERT_TRUE(files.collection.FileAdd(file, code));
  EXPECT_FALSE(files.collection.FileAdd(file, code));
  EXPECT_EQ(code, 8u);
  struct Step {
    int64_t id;
    uint32_t code;
  };
  for (const Step& step : {Step{0, 0}, Step{1, 0}, Step{1, 19}, Step{0, 19}, Step{5, 0}, Step{3, 0},
                           Step{3, 19}, Step{4, 0}, Step{5, 19}}) {
    // Each call returns true. A repeated ID gives code 19 and is not added, whether it was the
    // latest one or an earlier one.
    EXPECT_TRUE(
        files.collection.FileFrameAdd(file, step.id, Unit(static_cast<unsigned char>(step.id), 1), code));
    EXPECT_EQ(code, step.code) << step.id;
  }
  EXPECT_FALSE(files.collection.FileFrameAdd(Unit(2, 100), 0, Unit(0, 1), code));
  // Frames for an unknown content are refused with code 18.
  EXPECT_EQ(code, 18u);
  const std::vector<Entry> entries = files.Entries();
  ASSERT_EQ(entries.size(), 1u);
  std::vector<int64_t> ids;
  for (const TFrameMetaInfo& frame : entries[0].frames) ids.push_back(frame.FrameID);
  // IDs keep the order they were added in; they are not sorted.
  EXPECT_EQ(ids, (std::vector<int64_t>{0, 1, 5, 3, 4}));
  EXPECT_EQ(files.collection.FrameMetaInfoCount(), 5);
  // One entry at 64 and five frames at 64 each: 384.
  EXPECT_EQ(files.collection.TotalMemoryUsed(), 64 + 5 * 64);
}

TEST(FilesCollection, ManyPlacesOfOneContentStillFindTheirDuplicates) {
  TempDir dir;
  Files files(dir, Place::PlainFile, false);
  uint32_t code = 99;
  ASSERT_TRUE(files.collection.CollectionOpen(code));
  const TAtomicUnit file = Unit(1, 0);
  ASSERT_TRUE(files.collection.FileAdd(file, code));
  auto place = [](int i) {
    TFilePreference preference;
    // Folders cycle through 7 names with Cyrillic text, so many places share a folder but have
    // their own name.
    preference.FileFolder = "E:\\Папка " + std::to_string(i % 7) + "\\";
    preference.FileName = "f" + std::to_string(i);
    return preference;
  };
  int64_t memory = 64;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(files.collection.FilePreferenceAdd(file, place(i), code));
    // Each place costs 88 bytes plus 2 bytes per UTF-16 unit of its folder and name.
    memory += 88 + 2 * static_cast<int64_t>(platform::Utf8ToUtf16(place(i).FileFolder).size() +
                                            platform::Utf8ToUtf16(place(i).FileName).size());
  }
  // Both an early place and the last one are found as repeats among 40.
  for (int i : {3, 39}) {
    EXPECT_FALSE(files.collection.FilePreferenceAdd(file, place(i), code));
    EXPECT_EQ(code, 8u);
  }
  // Same path, other attributes: another place.
  TFilePreference changed = place(3);
  changed.FileAttr = 1;
  EXPECT_TRUE(files.collection.FilePreferenceAdd(file, changed, code));
  memory += 88 + 2 * (11 + 2);  // a folder of 11 characters, a name of 2
  EXPECT_EQ(files.collection.FilePreferenceCount(), 41);
  EXPECT_EQ(files.collection.TotalMemoryUsed(), memory);

  // Deleting the content frees all its places and their memory.
  ASSERT_TRUE(files.collection.FileDelete(file, code));
  EXPECT_EQ(files.collection.TotalMemoryUsed(), 0);
  EXPECT_EQ(files.collection.FilePreferenceCount(), 0);
  EXPECT_FALSE(files.collection.FileDelete(file, code));
  // Deleting a missing content gives 26, and checking for one gives 24.
  EXPECT_EQ(code, 26u);
  EXPECT_FALSE(files.collection.FileExistanceCheck(file, code));
  EXPECT_EQ(code, 24u);
}

TEST(FilesCollection, OperationsCheckOpenStateReadOnlyAndCallback) {
  TempDir dir;
  Files files(dir, Place::PlainFile, false);
  uint32_t code = 99;
  EXPECT_FALSE(files.collection.FileAdd(Unit(1, 1), code));
  // Code 8 also means the collection is not open.
  EXPECT_EQ(code, 8u);
  EXPECT_FALSE(files.collection.CollectionSaveNow(code));
  EXPECT_EQ(code, 8u);
  files.collection.SetCollectionFileName("");
  EXPECT_FALSE(files.collection.CollectionOpen(code));
  // An empty name gives 13, and a second open gives 12.
  EXPECT_EQ(code, 13u);
  files.collection.SetCollectionFileName("Files.collection");
  ASSERT_TRUE(files.collection.CollectionOpen(code));
  EXPECT_FALSE(files.collection.CollectionOpen(code));
  EXPECT_EQ(code, 12u);
  EXPECT_FALSE(files.collection.FileEnumerateAll(code));
  // Enumerating with no callback set gives 10.
  EXPECT_EQ(code, 10u);
  ASSERT_TRUE(files.collection.FileAdd(Unit(1, 1), code));
  files.collection.SetOnEnumerateAllCallBack([](const TAtomicUnit&, const TPreferenceArray&,
                                                const TFrameMetaInfoArray&,
                                                bool&) { throw std::runtime_error("callback refused"); });
  EXPECT_FALSE(files.collection.FileEnumerateAll(code));
  // A throwing callback gives 17, and its message becomes the error text.
  EXPECT_EQ(code, 17u);
  EXPECT_EQ(files.collection.LastErrorText(), "callback refused");
  files.collection.SetModeReadOnly(true);
  EXPECT_FALSE(files.collection.FileAdd(Unit(1, 1), code));
  // In read-only mode, changes and saves give code 1.
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(files.collection.CollectionSaveNow(code));
  EXPECT_EQ(code, 1u);

  TFilesCollection unplaced;
  unplaced.SetCollectionFileName("x");
  EXPECT_FALSE(unplaced.CollectionOpen(code));
  // With no folder set the open gives 14. With a folder but output 2 and no container, it gives
  // 11.
  EXPECT_EQ(code, 14u);
  unplaced.SetCollectionFileFolder(dir.Path());
  unplaced.SetOutputTo(2);
  EXPECT_FALSE(unplaced.CollectionOpen(code));
  EXPECT_EQ(code, 11u);
  EXPECT_EQ(unplaced.LastErrorText(), "No container for the collection stream");
}

// One content in 400 frames: a catalogue of 22 KiB, whose sectors run on well past its header.
void ManyFramesAdd(TFilesCollection& collection) {
  uint32_t code = 99;
  ASSERT_TRUE(collection.FileAdd(Unit(1, 5), code));
  // Each frame takes 56 bytes in the stream, so 400 frames make about 22 KiB.
  for (int64_t id = 0; id < 400; ++id)
    ASSERT_TRUE(collection.FileFrameAdd(Unit(1, 5), id, Unit(2, id), code));
}

// A catalogue that cannot be written or read keeps its codes; the reason tells the full disk from the
// unreadable sector, and the next success leaves none.
TEST(FilesCollection, FullDiskAndUnreadableSectorAreTheReasons) {
  TempDir dir;
  Files files(dir, Place::PlainFile, false);
  uint32_t code = 99;
  ASSERT_TRUE(files.collection.CollectionOpen(code));
  ManyFramesAdd(files.collection);
  {
    // The limit lasts only for this scope, so the save inside it fails once the stream passes 1000
    // bytes.
    FileSizeLimit full(1000);
    EXPECT_FALSE(files.collection.CollectionSaveNow(code));
  }
  EXPECT_EQ(code, 17u);
  const std::string written = files.collection.LastErrorText();
  EXPECT_EQ(written.find("Files collection entries not written: "), 0u) << written;
  // The error text names the file and gives the system's reason for the refused write.
  EXPECT_NE(written.find(dir.File("Files.collection") + ": File too large"), std::string::npos) << written;
  // Once the limit is gone, the save succeeds and clears the error text.
  EXPECT_TRUE(files.collection.CollectionSaveNow(code));
  EXPECT_EQ(files.collection.LastErrorText(), "");

  collectiontest::FaultyVolume volume;
  TFilesCollection onVolume;
  onVolume.SetCollectionFileFolder(volume.Root);
  onVolume.SetCollectionFileName("Files.collection");
  ASSERT_TRUE(onVolume.CollectionOpen(code));
  ManyFramesAdd(onVolume);
  // Closing writes the 22 KiB catalogue to the FAT volume.
  ASSERT_TRUE(onVolume.CollectionClose(code));
  // The 76-byte header is long enough to locate. The failing sector lies ten sectors into the
  // catalogue, which spans more than forty 512-byte sectors.
  const int64_t sector = volume.ReadFailInside(Header());
  // Read-only, so the failed load does not write the catalogue back.
  onVolume.SetModeReadOnly(true);
  EXPECT_FALSE(onVolume.CollectionOpen(code));
  EXPECT_EQ(code, 9u);
  const std::string read = onVolume.LastErrorText();
  // The error text names the sector that could not be read.
  EXPECT_NE(read.find("sector " + std::to_string(sector) + " "), std::string::npos) << read;
  EXPECT_TRUE(onVolume.CollectionClose(code));
}

class FilesRoundTrip : public ::testing::TestWithParam<Place> {};

TEST_P(FilesRoundTrip, SavedCatalogueComesBackEntryForEntry) {
  // Under the +03 zone, the stored write time is the set time moved three hours back.
  testsupport::ZoneScope zone("<+03>-3");
  TempDir dir;
  const std::string volume = dir.File("volume") + "/";
  std::filesystem::create_directories(volume + "Фото");
  WriteFileBytes(volume + "a.txt", "same bytes");
  WriteFileBytes(volume + "Фото/b.txt", "same bytes");
  WriteFileBytes(volume + "empty", "");
  std::string big(10000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  WriteFileBytes(volume + "c.bin", big);
  const platform::SYSTEMTIME written{2021, 6, 2, 15, 12, 34, 56, 789};
  platform::FILETIME writtenFileTime;
  ASSERT_TRUE(platform::SystemTimeToFileTime(written, writtenFileTime));
  ASSERT_TRUE(platform::SetFileTimes(volume + "a.txt", nullptr, nullptr, &writtenFileTime));

  std::vector<Entry> saved;
  int64_t memory = 0;
  {
    Files files(dir, GetParam(), false);
    uint32_t code = 99;
    ASSERT_TRUE(files.collection.CollectionOpen(code));
    // Taken before the adds, so the split date each place gets can be bracketed by two readings of
    // Now.
    const double before = platform::Now();
    TAtomicUnit unit;
    for (const char* name : {"a.txt", "Фото/b.txt", "empty"}) {
      ASSERT_TRUE(files.collection.FileOverallAdd(volume + name, unit, code)) << name;
    }
    ASSERT_TRUE(files.collection.FileOverallAdd(volume + "c.bin", unit, code));
    // 10000 bytes make three frames: 4096, 4096 and 1808.
    for (size_t piece = 0; piece * 4096 < big.size(); ++piece) {
      const std::string bytes = big.substr(piece * 4096, 4096);
      ASSERT_TRUE(files.collection.FileFrameAdd(unit, static_cast<int64_t>(piece),
                                                AtomicUnitOfBuffer(bytes.data(), bytes.size()), code));
    }
    saved = files.Entries();
    memory = files.collection.TotalMemoryUsed();
    ASSERT_EQ(saved.size(), 3u);
    // Sorted by unit, entry 1 is the shared "same bytes" content and entry 2 is c.bin with its
    // frames.
    const TFilePreference& a = saved[1].preferences[0];
    EXPECT_EQ(a.FileName, "a.txt");
    EXPECT_GE(a.FileSplitDate, before);
    EXPECT_LE(a.FileSplitDate, platform::Now());
    EXPECT_EQ(a.FileLastWriteTime, (platform::SYSTEMTIME{2021, 6, 2, 15, 9, 34, 56, 789}));
    EXPECT_EQ(saved[1].preferences[1].FileFolder, volume + "Фото/");
    EXPECT_EQ(saved[2].frames.size(), 3u);
    ASSERT_TRUE(files.collection.CollectionClose(code));
    EXPECT_EQ(code, 0u);
    // Closing frees everything the collection held in memory.
    EXPECT_EQ(files.collection.TotalMemoryUsed(), 0);
  }
  {
    Files files(dir, GetParam(), true);
    uint32_t code = 99;
    ASSERT_TRUE(files.collection.CollectionOpen(code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(files.Entries(), saved);
    // The reload gives the same memory total, three frames, and four places: a.txt, b.txt, empty
    // and c.bin.
    EXPECT_EQ(files.collection.TotalMemoryUsed(), memory);
    EXPECT_EQ(files.collection.FrameMetaInfoCount(), 3);
    EXPECT_EQ(files.collection.FilePreferenceCount(), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, FilesRoundTrip,
                         ::testing::Values(Place::PlainFile, Place::Container, Place::ScrambledContainer),
                         [](const auto& test) { return collectiontest::PlaceName(test.param); });

}  // namespace

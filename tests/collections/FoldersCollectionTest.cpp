/*
 * Exercises a folders collection, which keeps one record per folder (a path relative to a base,
 * three times and attributes) behind a 64-byte program file header and a 12-byte data header. The
 * Folders helper points a TFoldersCollection at Folders.Collection in a temporary folder or, for
 * the container places, at stream 41 of image.qimg. It must be built before CollectionOpen, and
 * its destructor closes whatever a test left open. Tests add folders, read them back through the
 * enumerate callback, and compare the stream with bytes built by hand, including damaged and
 * truncated ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collections/CollectionTestSupport.h"
#include "collections/FoldersCollectionClass.h"
#include "common/ProgramInfoClass.h"
#include "platform/FileApi.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "support/ZoneScope.h"

// Compares every field, so EXPECT_EQ can compare single records and whole TFolderArray results
// from two separate opens.
bool operator==(const TFolderRecord& a, const TFolderRecord& b) {
  return a.FolderPath == b.FolderPath && a.FileCreationTime == b.FileCreationTime &&
         a.FileLastAccesTime == b.FileLastAccesTime && a.FileLastWriteTime == b.FileLastWriteTime &&
         a.FileAttr == b.FileAttr;
}

namespace {

using collectiontest::Place;
using testsupport::Le32Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Each field goes out low byte first, so eight fields make one 16-byte stored time; 2020 (0x07E4)
// becomes E4 07.
std::string TimeBytes(std::initializer_list<uint16_t> fields) {
  std::string bytes;
  for (uint16_t field : fields)
    bytes += std::string{static_cast<char>(field & 0xFF), static_cast<char>(field >> 8)};
  return bytes;
}

// The program file header, then the data header of a folders collection written out by hand.
std::string Header(uint32_t headerVersion = 0, uint32_t structureVersion = 0, uint32_t id = 41) {
  // 64 bytes of program header plus three little-endian 32-bit words make 76 bytes. The defaults
  // are exactly what an empty collection writes on open, and the id 41 matches the stream id the
  // helper gives a container.
  return ProgramInfoInUse().FileHeader().ToBytes() + Le32Bytes(headerVersion) + Le32Bytes(structureVersion) +
         Le32Bytes(id);
}

// Fixed times for hand-built records, in the field order of platform::SYSTEMTIME; the creation
// time's third field, 3, reads back as wDayOfWeek.
const std::string kCreation = TimeBytes({2020, 1, 3, 2, 4, 5, 6, 7});
const std::string kAccess = TimeBytes({2021, 2, 1, 8, 9, 10, 11, 12});
const std::string kWrite = TimeBytes({2022, 12, 6, 31, 23, 59, 58, 999});
// "Docs": L = 8, then the path, the three times and the attributes: 56 + 8 bytes.
const std::string kDocsRecord =
    Le32Bytes(8) + std::string("D\0o\0c\0s\0", 8) + kCreation + kAccess + kWrite + Le32Bytes(0x10);

class Folders {
 public:
  // Every place sets the plain file's folder and name. The container places also open image.qimg,
  // scrambled only for ScrambledContainer, and send output to stream 41 through SetOutputTo(2).
  // All of this has to happen before CollectionOpen.
  Folders(const TempDir& dir, Place place, bool readOnly) {
    collection.SetCollectionFileFolder(dir.Path() + "/");
    collection.SetCollectionFileName("Folders.Collection");
    collection.SetModeReadOnly(readOnly);
    if (place != Place::PlainFile) {
      container =
          collectiontest::ContainerOpen(dir.File("image.qimg"), place == Place::ScrambledContainer, readOnly);
      collection.SetOutputTo(2);
      collection.SetStreamIOIOID(41);
      collection.SetStreamIOIOName("FoldersCollection.bin");
      collection.SetStreamIOContainer(container.get());
    }
  }
  // Closes the collection before the container it may write into; the close code is ignored here.
  ~Folders() {
    uint32_t code = 0;
    // Tests that need the close to succeed close and check it themselves.
    if (collection.CollectionIsOpen()) (void)collection.CollectionClose(code);
    if (container) container->Close();
  }

  // Replaces any earlier callback with one that appends every record EnumerateAll hands on, so the
  // result keeps enumeration order.
  TFolderArray Records() {
    TFolderArray records;
    collection.SetOnFolderEnumerate([&records](const TFolderRecord& record) { records.push_back(record); });
    // False when there is nothing to hand on, which the empty array shows.
    (void)collection.EnumerateAll();
    return records;
  }

  // Null for PlainFile. It is declared before collection, so the collection is destroyed first.
  std::unique_ptr<TStreamIOContainer> container;
  TFoldersCollection collection;
};

class FoldersRoundTrip : public ::testing::TestWithParam<Place> {};

TEST_P(FoldersRoundTrip, SavedFoldersComeBackWithTimesShiftedToUniversal) {
  // Three hours east of UTC: a stored time is the directory time moved three hours back.
  testsupport::ZoneScope zone("<+03>-3");
  TempDir dir;
  const std::string volume = dir.File("volume") + "/";
  for (const char* folder : {"Docs/Sub", "Фото"}) std::filesystem::create_directories(volume + folder);
  // Hour 12 here must come back as hour 9 in the stored record, the three-hour shift checked
  // below.
  platform::SYSTEMTIME written{2021, 6, 2, 15, 12, 34, 56, 789};
  platform::FILETIME writtenFileTime;
  ASSERT_TRUE(platform::SystemTimeToFileTime(written, writtenFileTime));
  ASSERT_TRUE(platform::SetFileTimes(volume + "Docs", nullptr, nullptr, &writtenFileTime));

  TFolderArray added;
  {
    Folders folders(dir, GetParam(), false);
    folders.collection.SetBasePath(volume);
    uint32_t code = 99;
    ASSERT_TRUE(folders.collection.CollectionOpen(code));
    EXPECT_EQ(code, 0u);
    struct Step {
      std::string path;
      uint32_t code;
    };
    // Add returns true for every step, and the code tells the outcome. The base itself leaves
    // nothing to store (8), and trailing separators are dropped. A spelling of a stored folder
    // that differs only in case, Latin or Cyrillic, is a duplicate (7) and is not stored.
    for (const Step& step : {Step{volume, 8}, Step{volume + "Docs", 0}, Step{volume + "Docs/Sub/", 0},
                             Step{volume + "Фото", 0}, Step{volume + "DOCS", 7}, Step{volume + "фото/", 7}}) {
      EXPECT_TRUE(folders.collection.Add(step.path, code)) << step.path;
      EXPECT_EQ(code, step.code) << step.path;
    }
    added = folders.Records();
    ASSERT_TRUE(folders.collection.CollectionClose(code));
    EXPECT_EQ(code, 0u);
  }
  // Only the three code-0 steps were stored, relative to the base, without a trailing separator,
  // and in the order added.
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].FolderPath, "Docs");
  EXPECT_EQ(added[1].FolderPath, "Docs/Sub");
  EXPECT_EQ(added[2].FolderPath, "Фото");
  EXPECT_EQ(added[0].FileLastWriteTime, (platform::SYSTEMTIME{2021, 6, 2, 15, 9, 34, 56, 789}));
  // 0x10 is the directory attribute bit, read from the real folder.
  EXPECT_NE(added[0].FileAttr & 0x10, 0);

  // The read-only pass below must leave these bytes as they are.
  const std::string plainBefore = ReadFileBytes(dir.File("Folders.Collection"));
  {
    // No base path is set here, because reading needs none.
    Folders folders(dir, GetParam(), true);
    uint32_t code = 99;
    ASSERT_TRUE(folders.collection.CollectionOpen(code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(folders.Records(), added);
    ASSERT_TRUE(folders.collection.CollectionClose(code));
  }
  EXPECT_EQ(ReadFileBytes(dir.File("Folders.Collection")), plainBefore);
}

INSTANTIATE_TEST_SUITE_P(Places, FoldersRoundTrip,
                         ::testing::Values(Place::PlainFile, Place::Container, Place::ScrambledContainer),
                         [](const auto& test) { return collectiontest::PlaceName(test.param); });

TEST(FoldersCollection, StreamLayoutMatchesHandBuiltBytes) {
  TempDir dir;
  {
    Folders folders(dir, Place::PlainFile, false);
    uint32_t code = 99;
    ASSERT_TRUE(folders.collection.CollectionOpen(code));
    // Opening an empty collection writes its header at once.
    EXPECT_EQ(ReadFileBytes(dir.File("Folders.Collection")), Header());
    ASSERT_TRUE(folders.collection.CollectionClose(code));
    EXPECT_EQ(ReadFileBytes(dir.File("Folders.Collection")).size(), 76u);
  }
  // Two records: Docs (64 bytes), then a record with path length 0 and attributes 0xFFFFFFFF,
  // which takes 4 + 48 + 4 = 56 bytes.
  const std::string fixture =
      Header() + kDocsRecord + Le32Bytes(0) + kCreation + kAccess + kWrite + Le32Bytes(0xFFFFFFFF);
  ASSERT_EQ(fixture.size(), 76u + (56 + 8) + 56);
  WriteFileBytes(dir.File("Folders.Collection"), fixture);
  {
    Folders folders(dir, Place::PlainFile, false);
    uint32_t code = 99;
    ASSERT_TRUE(folders.collection.CollectionOpen(code));
    const TFolderArray records = folders.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].FolderPath, "Docs");
    EXPECT_EQ(records[0].FileCreationTime, (platform::SYSTEMTIME{2020, 1, 3, 2, 4, 5, 6, 7}));
    EXPECT_EQ(records[0].FileLastAccesTime, (platform::SYSTEMTIME{2021, 2, 1, 8, 9, 10, 11, 12}));
    EXPECT_EQ(records[0].FileLastWriteTime, (platform::SYSTEMTIME{2022, 12, 6, 31, 23, 59, 58, 999}));
    EXPECT_EQ(records[0].FileAttr, 0x10);
    EXPECT_EQ(records[1].FolderPath, "");
    // 0xFFFFFFFF comes back as -1 in the signed attribute field.
    EXPECT_EQ(records[1].FileAttr, -1);
    ASSERT_TRUE(folders.collection.CollectionClose(code));
  }
  // Opening and closing without changes leaves the file byte for byte as written.
  EXPECT_EQ(ReadFileBytes(dir.File("Folders.Collection")), fixture);
}

TEST(FoldersCollection, AddStripsTheCaseSensitiveBaseAndRefusesDuplicatesWithoutCase) {
  TempDir dir;
  Folders folders(dir, Place::PlainFile, false);
  folders.collection.SetBasePath("E:\\");
  uint32_t code = 99;
  // Add on a collection that is not open fails with code 1.
  EXPECT_FALSE(folders.collection.Add("E:\\Docs", code));
  EXPECT_EQ(code, 1u);
  ASSERT_TRUE(folders.collection.CollectionOpen(code));
  struct Case {
    const char* path;
    uint32_t code;
  };
  // The base followed by one or two backslashes leaves nothing (8), and the Docs path stores Docs.
  // An extra trailing backslash pair, or upper-case DOCS, is a duplicate (7). Base stripping is
  // case-sensitive, so the lower-case drive does not match the base, and the whole path is stored
  // as a new folder (0).
  const Case cases[] = {{"E:\\", 8},         {"E:\\\\", 8},   {"E:\\Docs", 0},
                        {"E:\\Docs\\\\", 7}, {"E:\\DOCS", 7}, {"e:\\Docs", 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(folders.collection.Add(c.path, code)) << c.path;
    EXPECT_EQ(code, c.code) << c.path;
  }
  const TFolderArray records = folders.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].FolderPath, "Docs");
  // A folder the file system cannot report keeps -1 as its attributes.
  EXPECT_EQ(records[0].FileAttr, -1);
  EXPECT_EQ(records[1].FolderPath, "e:\\Docs");

  // Switching an open collection to read-only makes Add return false with code 8.
  folders.collection.SetModeReadOnly(true);
  EXPECT_FALSE(folders.collection.Add("E:\\Other", code));
  EXPECT_EQ(code, 8u);
}

// A damaged stream's code 4 comes with the damage as its reason; the header's failures have codes of their
// own.
TEST(FoldersCollection, DamagedOrForeignStreamsAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    uint32_t code;
    std::string reason;
  };
  const std::string pastTheEnd = "Folders collection path runs past the end";
  // Sixty-six bytes stop inside the header version (64 + 2) and give 9; seventy bytes stop inside
  // the structure version (64 + 4 + 2) and give 11. Id 74 gives 14. A path length far beyond the
  // 60 bytes left, or 0xFFFFFFFF, is damage (4). A last record cut after 30 bytes still opens.
  const Case cases[] = {
      {"files collection", Header(0, 0, 74), false, 14, ""},
      {"70 bytes", Header().substr(0, 70), false, 11, ""},
      {"66 bytes", Header().substr(0, 66), false, 9, ""},
      {"header version 1", Header(1), false, 10, ""},
      {"structure version 1", Header(0, 1), false, 13, ""},
      {"path length past the end", Header() + Le32Bytes(0x7FFFFFF0) + std::string(60, 'x'), false, 4,
       pastTheEnd},
      {"odd path length past the end", Header() + Le32Bytes(0xFFFFFFFF), false, 4, pastTheEnd},
      {"record cut short", Header() + kDocsRecord.substr(0, 30), true, 0, ""},
  };
  // Each case gets its own folder and a read-only open, so no case sees another case's file.
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("Folders.Collection"), c.bytes);
    Folders folders(dir, Place::PlainFile, true);
    uint32_t code = 99;
    EXPECT_EQ(folders.collection.CollectionOpen(code), c.opens) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(folders.collection.LastErrorText(), c.reason) << c.name;
    // Only code 4 sets the damage mark.
    EXPECT_EQ(folders.collection.CollectionDamaged(), c.code == 4) << c.name;
  }
}

TEST(FoldersCollection, PartialRecordsKeepWhatCouldBeRead) {
  TempDir dir;
  // The UTF-16 path is D, o, NUL, s. The path read is Do, yet all 8 bytes are skipped, so the
  // times and attributes 1 still line up and the next record parses.
  const std::string nulInPath =
      Le32Bytes(8) + std::string("D\0o\0\0\0s\0", 8) + kCreation + kAccess + kWrite + Le32Bytes(1);
  WriteFileBytes(dir.File("Folders.Collection"), Header() + nulInPath + kDocsRecord.substr(0, 30));
  Folders folders(dir, Place::PlainFile, true);
  uint32_t code = 99;
  ASSERT_TRUE(folders.collection.CollectionOpen(code));
  const TFolderArray records = folders.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].FolderPath, "Do");
  EXPECT_EQ(records[0].FileAttr, 1);
  // 30 bytes = 4 of length + 8 of path + 16 of creation time + 2 of the access time. The
  // attributes never arrive and stay 0.
  EXPECT_EQ(records[1].FolderPath, "Docs");
  EXPECT_EQ(records[1].FileCreationTime.wYear, 2020);
  EXPECT_EQ(records[1].FileCreationTime.wMonth, 1);
  EXPECT_EQ(records[1].FileCreationTime.wDayOfWeek, 3);
  // Two bytes of the access time were there: its year.
  EXPECT_EQ(records[1].FileLastAccesTime, (platform::SYSTEMTIME{2021, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(records[1].FileAttr, 0);
}

TEST(FoldersCollection, DamageMarkOutlivesTheNextOpenUntilClosed) {
  TempDir dir;
  TempDir good;
  // Length 1000 with nothing after it is damage, code 4.
  WriteFileBytes(dir.File("Folders.Collection"), Header() + Le32Bytes(1000));
  Folders folders(dir, Place::PlainFile, false);
  uint32_t code = 99;
  EXPECT_FALSE(folders.collection.CollectionOpen(code));
  EXPECT_EQ(code, 4u);
  EXPECT_FALSE(folders.collection.CollectionIsOpen());
  // The damaged stream was let go: the same file opens again (and fails the same way).
  EXPECT_FALSE(folders.collection.CollectionOpen(code));
  EXPECT_EQ(code, 4u);

  // An intact, empty folder opens, but Add still fails with the earlier damage code.
  folders.collection.SetCollectionFileFolder(good.Path() + "/");
  ASSERT_TRUE(folders.collection.CollectionOpen(code));
  EXPECT_FALSE(folders.collection.Add("/x", code));
  EXPECT_EQ(code, 4u);
  // Closing clears the mark, so after reopening Add works.
  ASSERT_TRUE(folders.collection.CollectionClose(code));
  ASSERT_TRUE(folders.collection.CollectionOpen(code));
  EXPECT_TRUE(folders.collection.Add(good.Path() + "/x", code));
  EXPECT_EQ(code, 0u);
}

}  // namespace

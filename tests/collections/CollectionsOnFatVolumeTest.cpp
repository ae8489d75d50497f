// The folders and files collections on a FAT volume that mkfs.fat and mtools built: drive paths, the
// attributes and times our FAT driver reports, and digests checked against OpenSSL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionTestSupport.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/OpenSSLDigests.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"
#include "support/ZoneScope.h"

namespace {

using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

// 2021-06-15 12:34:56 UTC; even seconds survive FAT's two-second write times.
constexpr time_t kWritten = 1623760496;
// The same moment moved three hours back, as a stored time of a machine three hours east of UTC.
const platform::SYSTEMTIME kStoredWritten{2021, 6, 2, 15, 9, 34, 56, 0};

// Each test gets a fresh FAT image, built with fixed names, attributes and write times and
// registered as a drive; root is its drive letter followed by ":\\".
class FatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the image is built, so folder times stamped during the build can only be later.
    madeAt = platform::CurrentFileTime();
    image = std::make_unique<FatImageBuilder>(dir.File("disk.img"), FatImageOptions{});
    image->MakeFolder("::/Docs");
    image->MakeFolder("::/Long Folder Name");
    image->MakeFolder("::/Secret");
    image->SetAttributes("::/Secret", "+h +s");
    // These two files have the same bytes, so they must become one content with two places.
    image->AddFile("::/Docs/a.txt", "same bytes", kWritten);
    image->AddFile("::/Long Folder Name/copy of a.txt", "same bytes", kWritten);
    image->AddFile("::/Docs/Hidden.sys", testsupport::PatternBytes(70000, 5), kWritten);
    image->SetAttributes("::/Docs/Hidden.sys", "+h +s");
    // RegisterDisk returns the drive name, and its first character is the letter.
    root = std::string(1, platform::VolumeTable::Instance().RegisterDisk(image->ImagePath()).at(0)) + ":\\";
  }
  // The drive is unregistered after each test, so the next test's image can be registered.
  void TearDown() override { platform::VolumeTable::Instance().RemoveDisk(image->ImagePath()); }

  // mtools and our driver agree on local time only under the same zone.
  testsupport::ZoneScope zone{"<+03>-3"};
  TempDir dir;
  std::unique_ptr<FatImageBuilder> image;
  std::string root;
  platform::FILETIME madeAt;
};

TEST_F(FatVolume, FoldersAreStoredRelativeToTheDriveRoot) {
  TFoldersCollection folders;
  folders.SetCollectionFileFolder(dir.Path() + "/");
  folders.SetCollectionFileName("Folders.Collection");
  folders.SetBasePath(root);
  uint32_t code = 99;
  ASSERT_TRUE(folders.CollectionOpen(code));
  // The drive root itself, a trailing backslash, and "docs" as a case-only repeat of Docs are all
  // accepted, but only three folders are stored.
  for (const std::string& folder :
       {root, root + "Docs", root + "Long Folder Name\\", root + "docs", root + "Secret"}) {
    EXPECT_TRUE(folders.Add(folder, code)) << folder;
  }
  std::vector<TFolderRecord> records;
  folders.SetOnFolderEnumerate([&records](const TFolderRecord& record) { records.push_back(record); });
  ASSERT_TRUE(folders.EnumerateAll());
  ASSERT_EQ(records.size(), 3u);
  // Paths are kept relative to the base path, without a trailing separator.
  EXPECT_EQ(records[0].FolderPath, "Docs");
  EXPECT_EQ(records[0].FileAttr, 0x10);
  EXPECT_EQ(records[1].FolderPath, "Long Folder Name");
  EXPECT_EQ(records[2].FolderPath, "Secret");
  // 0x16 is the directory bit 0x10 plus hidden 0x04 and system 0x02.
  EXPECT_EQ(records[2].FileAttr, 0x16);
  // mmd stamped the folders when the image was made; turned back as a restorer does, that is the moment.
  // A hidden system folder keeps its times as well.
  for (const TFolderRecord& record : {records[0], records[2]}) {
    platform::FILETIME restored;
    ASSERT_TRUE(CollectionTimeToFileTime(record.FileLastWriteTime, restored));
    // The difference in 100-nanosecond ticks, divided by 1e7, is in seconds. The window allows for
    // FAT's two-second resolution and the time spent building the image.
    const double seconds = (static_cast<double>(platform::FileTimeToUInt64(restored)) -
                            static_cast<double>(platform::FileTimeToUInt64(madeAt))) /
                           1e7;
    EXPECT_GT(seconds, -5) << record.FolderPath;
    EXPECT_LT(seconds, 60) << record.FolderPath;
  }
  ASSERT_TRUE(folders.CollectionClose(code));
}

TEST_F(FatVolume, FilesGetDigestsAttributesAndTimesOfTheDrive) {
  TFilesCollection files;
  files.SetCollectionFileFolder(dir.Path());
  files.SetCollectionFileName("Files.collection");
  files.SetFileSplitDateIsActive(false);
  uint32_t code = 99;
  ASSERT_TRUE(files.CollectionOpen(code));
  TAtomicUnit first, second, hidden;
  ASSERT_TRUE(files.FileOverallAdd(root + "Docs\\a.txt", first, code));
  ASSERT_TRUE(files.FileOverallAdd(root + "Long Folder Name\\copy of a.txt", second, code));
  ASSERT_TRUE(files.FileOverallAdd(root + "Docs\\Hidden.sys", hidden, code));
  EXPECT_EQ(code, 0u);

  const std::string hiddenBytes = image->ReadFile("::/Docs/Hidden.sys");
  char size[17];
  // Sixteen hex digits of size; 70000 bytes gives 0000000000011170.
  std::snprintf(size, sizeof size, "%016zX", hiddenBytes.size());
  EXPECT_EQ(AtomicUnitToText(hidden), "{ATOMU1-00000000-" + std::string(size) + "-" +
                                          digeststest::OpenSSLMD5(hiddenBytes) + "-" +
                                          digeststest::OpenSSLSHA1(hiddenBytes) + "}");
  EXPECT_EQ(AtomicUnitCompare(first, second), 0);

  std::vector<TPreferenceArray> places;
  files.SetOnEnumerateAllCallBack(
      [&](const TAtomicUnit& unit, const TPreferenceArray& preferences, const TFrameMetaInfoArray&, bool&) {
        places.push_back(preferences);
        EXPECT_EQ(AtomicUnitCompare(unit, preferences.size() == 2 ? first : hidden), 0);
      });
  ASSERT_TRUE(files.FileEnumerateAll(code));
  ASSERT_EQ(places.size(), 2u);
  // The enumeration order follows the tree's shape, so the two contents are told apart by how many
  // places they have.
  const TPreferenceArray& copies = places[0].size() == 2 ? places[0] : places[1];
  const TPreferenceArray& system = places[0].size() == 2 ? places[1] : places[0];
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].FileFolder, root + "Docs\\");
  EXPECT_EQ(copies[0].FileName, "a.txt");
  EXPECT_EQ(copies[1].FileFolder, root + "Long Folder Name\\");
  EXPECT_EQ(copies[1].FileName, "copy of a.txt");
  // 0x20 is the archive bit; 0x26 adds hidden and system.
  EXPECT_EQ(copies[0].FileAttr, 0x20);
  EXPECT_EQ(copies[0].FileLastWriteTime, kStoredWritten);
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].FileAttr, 0x26);
  EXPECT_EQ(system[0].FileLastWriteTime, kStoredWritten);
  ASSERT_TRUE(files.CollectionClose(code));
}

}  // namespace

// Volumes made by mkfs.fat and filled by mtools, read through the file API.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"
#include "support/VolumeListing.h"

using namespace platform;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

namespace {

// Sizes the buffer from the stream's Size and expects a single Read to fill it. An empty file
// gives an empty string.
std::string ReadWhole(const std::string& path) {
  FileStream stream(path, fmOpenRead | fmShareDenyWrite);
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  EXPECT_EQ(stream.Read(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

// One layout per test instance: FAT width, volume size in bytes, sectors per cluster, and the
// sector where the volume starts inside the image. An offset of 0 is the instance named as having
// no partition table.
struct Geometry {
  const char* name;
  int fatBits;
  uint64_t volumeBytes;
  uint32_t sectorsPerCluster;
  uint64_t offsetSectors;
};

// Lets gtest name a Geometry by its name in failure output.
void PrintTo(const Geometry& geometry, std::ostream* out) { *out << geometry.name; }

class FatReadTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(FatReadTest, ListsWhatMtoolsWrote) {
  const Geometry& g = GetParam();
  TempDir dir;
  // The last option is the volume label "VELLORAN", which the root listing below must not report
  // as an entry.
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{g.fatBits, g.volumeBytes, g.sectorsPerCluster,
                                                              g.offsetSectors, 0, "VELLORAN"});
  // Assumes 512-byte sectors. For example, 4 sectors gives 2048 bytes, so the first file fills 3
  // clusters and ends 100 bytes into a fourth.
  const uint32_t clusterSize = g.sectorsPerCluster * 512;
  // mtools paths and contents; folders are made first.
  const std::map<std::string, std::string> files = {
      {"::/Long file name with spaces.txt", testsupport::PatternBytes(clusterSize * 3 + 100, 1)},
      {"::/Папка/Вложенная/Файл с русским именем.txt", testsupport::PatternBytes(777, 2)},
      {"::/Nested/Deeper/Deepest/file.bin", testsupport::PatternBytes(clusterSize, 3)},
      {"::/zero.dat", ""},
      {"::/hidden.sys", "h"},
      {"::/readonly.txt", "r"},
      {"::/noarch.txt", "n"},
      {"::/lower.txt", "lower"},
      {"::/UPPER.TXT", "upper"},
      {"::/MiXeD.Txt", "mixed"},
  };
  for (const char* folder : {"::/Папка", "::/Папка/Вложенная", "::/Nested", "::/Nested/Deeper",
                             "::/Nested/Deeper/Deepest", "::/empty", "::/many"}) {
    image.MakeFolder(folder);
  }
  for (const auto& [path, bytes] : files) image.AddFile(path, bytes);
  // Enough long names to spread the folder over several clusters.
  std::map<std::string, std::string> many;
  // File number i holds i bytes, so the sizes run from 0 to 39.
  for (int i = 0; i < 40; ++i)
    many["A rather long file name number " + std::to_string(i)] = std::string(i, 'x');
  image.AddFiles("::/many", many);
  image.SetAttributes("::/hidden.sys", "+h +s");
  image.SetAttributes("::/readonly.txt", "+r");
  image.SetAttributes("::/noarch.txt", "-a");
  // Hiding Nested/Deeper checks that a path lookup still passes through a hidden folder to reach
  // Deepest/file.bin.
  image.SetAttributes("::/Nested/Deeper", "+h");

  // RegisterDisk returns one drive letter per volume it found on the image. Exactly one is
  // expected, and the root is built from it, such as "E:\".
  const std::vector<char> letters = VolumeTable::Instance().RegisterDisk(image.ImagePath());
  ASSERT_EQ(letters.size(), 1u);
  const std::string root = std::string(1, letters[0]) + ":\\";

  // Names, order and attributes as mtools sees them.
  EXPECT_EQ(testsupport::MattribListing(root), image.Run("mattrib", "-/ ::/"));

  // Sizes and contents as mtools reads them.
  for (const auto& [path, bytes] : files) {
    // Drops the three-character "::/" mtools prefix and turns slashes into backslashes, so
    // "::/Nested/x" becomes root + "Nested\x".
    std::string drivePath = root + path.substr(3);
    for (char& c : drivePath) c = c == '/' ? '\\' : c;
    FindData found;
    ASSERT_TRUE(FindEntry(drivePath, kSearchAnyFile, found)) << drivePath;
    EXPECT_EQ(found.Size, bytes.size()) << drivePath;
    // Compares against what mtools reads from the same image, not against the map, so the two
    // readers are judged against each other.
    EXPECT_EQ(ReadWhole(drivePath), image.ReadFile(path)) << drivePath;
  }

  // Subfolders list "." and ".." first; the root lists neither, nor the volume label.
  FileSearch search;
  FindData found;
  ASSERT_TRUE(search.First(root + "Nested\\*", kSearchAnyFile, found));
  EXPECT_EQ(found.Name, ".");
  ASSERT_TRUE(search.Next(found));
  EXPECT_EQ(found.Name, "..");
  // Calling First again on the same FileSearch starts a new search, this time over the root.
  ASSERT_TRUE(search.First(root + "*", kSearchAnyFile, found));
  do {
    EXPECT_NE(found.Name, ".");
    EXPECT_NE(found.Name, "VELLORAN");
  } while (search.Next(found));

  // Unregisters the image so that later tests start from an empty volume table. A failed ASSERT
  // returns before this line is reached.
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

// Names each instance after Geometry::name, for example
// Geometries/FatReadTest.ListsWhatMtoolsWrote/Fat16Cluster2k.
INSTANTIATE_TEST_SUITE_P(Geometries, FatReadTest,
                         ::testing::Values(Geometry{"Fat16Cluster2k", 16, 48ull << 20, 4, 2048},
                                           Geometry{"Fat16Cluster32k", 16, 256ull << 20, 64, 63},
                                           Geometry{"Fat32Cluster512", 32, 48ull << 20, 1, 2048},
                                           Geometry{"Fat32Cluster4kNoPartitionTable", 32, 300ull << 20, 8,
                                                    0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Names, short names, masks and attributes as a directory search reports them.
TEST(FatSearch, FindsByLongOrShortNameAndFiltersByMask) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{16, 48ull << 20, 4, 2048, 0, ""});
  image.AddFile("::/Long file name.txt", "abc", 946'684'800);  // 2000-01-01 00:00:00 UTC
  image.AddFile("::/plain.txt", "p");
  image.SetAttributes("::/plain.txt", "-a");
  image.AddFile("::/secret.txt", "s");
  image.SetAttributes("::/secret.txt", "+h");
  image.MakeFolder("::/folder");
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";

  FindData found;
  // Lookup ignores case: the upper-case path finds the entry, and Name returns the long name as
  // stored.
  ASSERT_TRUE(FindEntry(root + "LONG FILE NAME.TXT", kSearchAnyFile, found));
  EXPECT_EQ(found.Name, "Long file name.txt");
  // The basis LONGFILETXT with tail 1 becomes LONGFI~1 TXT, which the search reports with a dot.
  EXPECT_EQ(found.AlternateName, "LONGFI~1.TXT");
  EXPECT_EQ(found.Size, 3u);
  // FILETIME is converted here by adding kFileTimeUnixEpochSeconds to the Unix seconds and scaling
  // by kFileTimeTicksPerSecond.
  EXPECT_EQ(FileTimeToUInt64(found.LastWriteTime),
            (946'684'800ull + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond);
  // The short name finds the same entry, written in lower case.
  ASSERT_TRUE(FindEntry(root + "longfi~1.txt", kSearchAnyFile, found));
  EXPECT_EQ(found.Name, "Long file name.txt");

  // plain.txt had its archive bit cleared, leaving no attribute set, which the API reports as
  // FILE_ATTRIBUTE_NORMAL.
  EXPECT_EQ(GetFileAttributes(root + "plain.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(root + "folder"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(root), FILE_ATTRIBUTE_DIRECTORY);
  // With a mask of 0, hidden entries and folders are not found; each needs its attribute in the
  // mask.
  EXPECT_FALSE(FindEntry(root + "secret.txt", 0, found));
  EXPECT_TRUE(FindEntry(root + "secret.txt", FILE_ATTRIBUTE_HIDDEN, found));
  EXPECT_FALSE(FindEntry(root + "folder", 0, found));
  EXPECT_TRUE(FindEntry(root + "folder", FILE_ATTRIBUTE_DIRECTORY, found));
  EXPECT_TRUE(DirectoryExists(root + "folder\\"));
  EXPECT_TRUE(FileExists(root + "plain.txt"));
  EXPECT_FALSE(FileExists(root + "folder"));

  FileSearch search;
  std::vector<std::string> names;
  // With mask 0, the hidden secret.txt is excluded. The expected names come in the order the files
  // were added.
  ASSERT_TRUE(search.First(root + "*.TXT", 0, found));
  do {
    names.push_back(found.Name);
  } while (search.Next(found));
  EXPECT_EQ(names, (std::vector<std::string>{"Long file name.txt", "plain.txt"}));
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

}  // namespace

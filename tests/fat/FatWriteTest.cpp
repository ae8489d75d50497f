// Volumes written through the file API, judged by fsck.fat and read back by mtools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "fat/Fat32Patcher.h"
#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/FaultyDisk.h"
#include "support/PageCache.h"
#include "support/TempDir.h"
#include "support/VolumeListing.h"
#include "support/ZoneScope.h"

using namespace platform;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Writes the file in uneven pieces, so that writes start and end inside clusters.
void WriteFile(const std::string& path, const std::string& bytes) {
  FileStream stream(path, fmCreate);
  for (size_t at = 0; at < bytes.size(); at += 1000)
    stream.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
  stream.Close();
}

FILETIME UnixSeconds(int64_t seconds, uint32_t milliseconds = 0) {
  return UInt64ToFileTime(static_cast<uint64_t>(seconds + kFileTimeUnixEpochSeconds) *
                              kFileTimeTicksPerSecond +
                          milliseconds * 10'000ull);
}

int64_t HostMtime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

struct Geometry {
  const char* name;
  int fatBits;
  uint64_t volumeBytes;
  uint32_t sectorsPerCluster;
};

void PrintTo(const Geometry& geometry, std::ostream* out) { *out << geometry.name; }

class FatWriteTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(FatWriteTest, WrittenVolumePassesFsckAndReadsBackThroughMtools) {
  const Geometry& g = GetParam();
  // Local time on disk differs from UTC here, so a conversion in the wrong direction shows.
  testsupport::ZoneScope zone("MSK-3");
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"),
                        FatImageOptions{g.fatBits, g.volumeBytes, g.sectorsPerCluster, 2048, 0, ""});
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  const size_t clusterSize = g.sectorsPerCluster * 512;

  ASSERT_TRUE(ForceDirectories(root + "Папка\\Вложенная\\Глубже\\"));
  ASSERT_TRUE(ForceDirectories(root + "empty"));
  ASSERT_TRUE(CreateDirectory(root + "many"));
  std::map<std::string, std::string> files = {
      {"Long file name with spaces.txt", testsupport::PatternBytes(clusterSize * 3 + clusterSize / 2, 1)},
      {"Папка\\Вложенная\\Файл с русским именем.txt", testsupport::PatternBytes(4321, 2)},
      {"Папка\\Вложенная\\Глубже\\deep.bin", testsupport::PatternBytes(200'000, 3)},
      {"zero.dat", ""},
      {"readme.txt", "lower case short name"},
      {"UPPER.TXT", "upper"},
      {"MiXeD.Txt", "mixed"},
      {"hidden.sys", "hidden"},
      {"readonly.txt", "read only"},
  };
  // Similar long names: unique ~N short names, and a folder that grows over several clusters.
  for (int i = 0; i < 60; ++i)
    files["many\\Report for the year 2023 part " + std::to_string(i) + ".txt"] =
        testsupport::PatternBytes(i * 7, i);
  for (const auto& [path, bytes] : files) WriteFile(root + path, bytes);

  // Replacing a file frees its old chain; a deleted file leaves nothing behind.
  WriteFile(root + "replaced.bin", testsupport::PatternBytes(clusterSize * 10, 4));
  files["replaced.bin"] = "short now";
  WriteFile(root + "replaced.bin", files["replaced.bin"]);
  WriteFile(root + "gone.txt", testsupport::PatternBytes(clusterSize * 2, 5));
  ASSERT_TRUE(DeleteFile(root + "gone.txt"));

  const int64_t writeTime = 1'600'000'000;  // 2020-09-13 12:26:40 UTC, an even second
  for (const auto& [path, bytes] : files) {
    const FILETIME written = UnixSeconds(writeTime + static_cast<int64_t>(bytes.size() % 50) * 2);
    const FILETIME created = UnixSeconds(writeTime - 1000, 370);
    ASSERT_TRUE(SetFileTimes(root + path, &created, &written, &written)) << path;
  }
  ASSERT_TRUE(SetFileAttributes(root + "hidden.sys",
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(SetFileAttributes(root + "readonly.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributes(root + "Папка\\Вложенная", FILE_ATTRIBUTE_HIDDEN));

  uint64_t freeBytes = 0, totalBytes = 0;
  ASSERT_TRUE(GetDiskFreeSpace(root, freeBytes, totalBytes));
  const std::string ourListing = testsupport::MattribListing(root);
  VolumeTable::Instance().DismountDisk(image.ImagePath());

  std::string report;
  EXPECT_EQ(image.Check(&report), 0) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
  EXPECT_EQ(ourListing, image.Run("mattrib", "-/ ::/"));
  EXPECT_EQ(freeBytes, image.FreeBytes());

  TempDir out;
  image.Run("mcopy", "-s -m -n '::/*' " + testsupport::ShellQuote(out.Path()));
  for (const auto& [path, bytes] : files) {
    std::string hostPath = out.Path() + "/" + path;
    for (char& c : hostPath) c = c == '\\' ? '/' : c;
    EXPECT_EQ(ReadFileBytes(hostPath), bytes) << path;
    EXPECT_EQ(HostMtime(hostPath), writeTime + static_cast<int64_t>(bytes.size() % 50) * 2) << path;
  }
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

INSTANTIATE_TEST_SUITE_P(Geometries, FatWriteTest,
                         ::testing::Values(Geometry{"Fat16Cluster2k", 16, 48ull << 20, 4},
                                           Geometry{"Fat32Cluster512", 32, 48ull << 20, 1},
                                           Geometry{"Fat32Cluster4k", 32, 300ull << 20, 8}),
                         [](const auto& test) { return std::string(test.param.name); });

// The three times as Windows keeps them on FAT: creation to 10 ms, last access as a date, last write
// rounded up to an even second; all stored as local time.
TEST(FatTimes, KeepsTheirResolutionAcrossAMount) {
  testsupport::ZoneScope zone("MSK-3");
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{16, 48ull << 20, 4, 2048, 0, ""});
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  WriteFile(root + "t.txt", "t");
  ASSERT_TRUE(CreateDirectory(root + "folder"));
  // 2021-03-04 22:30:01.378 UTC, which is already 2021-03-05 locally.
  const int64_t base = 1'614'897'001;
  const FILETIME created = UnixSeconds(base, 378);
  const FILETIME accessed = UnixSeconds(base, 0);
  const FILETIME written = UnixSeconds(base, 0);
  for (const char* name : {"t.txt", "folder"}) {
    ASSERT_TRUE(SetFileTimes(root + name, &created, &accessed, &written));
  }
  VolumeTable::Instance().DismountDisk(image.ImagePath());

  for (const char* name : {"t.txt", "folder"}) {
    FindData found;
    ASSERT_TRUE(FindEntry(root + name, kSearchAnyFile, found));
    EXPECT_EQ(FileTimeToUInt64(found.CreationTime), FileTimeToUInt64(UnixSeconds(base, 370)));
    EXPECT_EQ(FileTimeToUInt64(found.LastWriteTime), FileTimeToUInt64(UnixSeconds(base + 1)));
    // Local midnight of 2021-03-05 is 2021-03-04 21:00 UTC.
    EXPECT_EQ(FileTimeToUInt64(found.LastAccessTime), FileTimeToUInt64(UnixSeconds(1'614'891'600)));
  }
  EXPECT_NE(image.Run("mdir", "::/").find("2021-03-05   1:30"), std::string::npos)
      << image.Run("mdir", "::/");
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

// Files get runs of adjacent clusters even when they grow in small pieces side by side.
TEST(FatAllocation, PrefersContiguousRuns) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{32, 48ull << 20, 1, 2048, 0, ""});
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  const std::string bytes = testsupport::PatternBytes(300'000, 9);
  FileStream a(root + "A.BIN", fmCreate);
  FileStream b(root + "B.BIN", fmCreate);
  a.Write(bytes.data(), 512);
  b.Write(bytes.data(), 512);
  a.Write(bytes.data(), 512 * 10);
  for (size_t at = 0; at < 100 * 333; at += 333) b.Write(bytes.data() + at, 333);
  a.Close();
  b.Close();
  WriteFile(root + "C.BIN", bytes);
  VolumeTable::Instance().RemoveDisk(image.ImagePath());

  const Fat32Patcher patcher(image);
  EXPECT_EQ(patcher.Runs(patcher.FirstCluster("A       BIN")), 2u);
  EXPECT_EQ(patcher.Runs(patcher.FirstCluster("B       BIN")), 2u);
  EXPECT_EQ(patcher.Runs(patcher.FirstCluster("C       BIN")), 1u);
  EXPECT_EQ(image.ReadFile("::/C.BIN"), bytes);
}

// A restore checks each file it wrote by reading it back: that read must come from the drive, not from what
// the system still caches of the write.
TEST(FatReadBack, FilesOfAWrittenVolumeAreReadFromTheMedium) {
  TempDir dir;
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder image(dir.File("disk.img"), o);
  const size_t diskBytes = static_cast<size_t>(image.VolumeOffset() + image.VolumeBytes());
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  const std::string bytes = testsupport::PatternBytes(2 << 20, 4);
  FileStream stream(root + "big.bin", fmCreate);
  stream.Write(bytes.data(), bytes.size());
  stream.Flush();
  stream.Close();
  const size_t before = testsupport::CachedPages(image.ImagePath(), diskBytes);
  std::string back(bytes.size(), '\0');
  FileStream(root + "big.bin", fmOpenRead).Read(back.data(), back.size());
  EXPECT_TRUE(back == bytes);
  EXPECT_LT(testsupport::CachedPages(image.ImagePath(), diskBytes), before + 8);
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

std::string ReadWhole(const std::string& path, size_t size) {
  std::string back(size, '\0');
  back.resize(FileStream(path, fmOpenRead).Read(back.data(), back.size()));
  return back;
}

// Files written one after another are read back from the medium together: what is read ahead of one file
// must never stand for another file's later bytes, nor its failure for another file's.
TEST(FatReadBack, FilesReadTogetherKeepTheirOwnBytesAndFailures) {
  TempDir dir;
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder image(dir.File("disk.img"), o);
  testsupport::FaultyDisk faulty(image.ImagePath());
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  const std::string first = testsupport::PatternBytes(20000, 5);
  const std::string second = testsupport::PatternBytes(30000, 6);
  WriteFile(root + "first.bin", first);
  WriteFile(root + "second.bin", second);
  ASSERT_EQ(ReadWhole(root + "first.bin", first.size()), first);

  // Rewritten after the read of its neighbour took it in.
  const std::string changed = testsupport::PatternBytes(30000, 7);
  {
    FileStream stream(root + "second.bin", fmOpenReadWrite);
    stream.Write(changed.data(), changed.size());
    stream.Close();
  }
  EXPECT_TRUE(ReadWhole(root + "second.bin", changed.size()) == changed);

  // A sector of the second file that cannot be read fails the second file alone.
  const std::string disk = testsupport::ReadFileBytes(image.ImagePath());
  const size_t at = disk.find(changed.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  testsupport::FaultPlan plan;
  plan.ReadFailSector = static_cast<int64_t>(at / 512 + 10);
  faulty.SetPlan(plan);
  EXPECT_TRUE(ReadWhole(root + "first.bin", first.size()) == first);
  try {
    ReadWhole(root + "second.bin", changed.size());
    ADD_FAILURE() << "the unreadable sector was not reported";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("sector " + std::to_string(plan.ReadFailSector) + " "),
              std::string::npos)
        << e.what();
  }
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

}  // namespace

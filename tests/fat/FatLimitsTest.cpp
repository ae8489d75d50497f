// Full volumes, full root folders, sharing and dismounting on drive paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

namespace {

// RegisterDisk returns the letters of the disk's volumes; this uses the first one as the root
// "X:\".
std::string RootOf(const FatImageBuilder& image) {
  return std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
}

// The image is dismounted before checking it, so the checker sees the volume as the driver left
// it. A passing check must exit with 0 and print exactly two lines.
void ExpectClean(FatImageBuilder& image) {
  VolumeTable::Instance().DismountDisk(image.ImagePath());
  std::string report;
  EXPECT_EQ(image.Check(&report), 0) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
}

TEST(FatLimits, DiskFullIsAClearErrorThatAllocatesNothing) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{16, 16ull << 20, 4, 2048, 0, ""});
  const std::string root = RootOf(image);
  uint64_t freeBefore = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpace(root, freeBefore, total));

  FileStream stream(root + "big.bin", fmCreate);
  const std::string chunk(1 << 20, 'x');
  stream.Write(chunk.data(), chunk.size());
  // freeBefore was measured before the 1 MiB chunk was written, so this write asks for 1 MiB more
  // than remains.
  const std::string tooMuch(static_cast<size_t>(freeBefore), 'y');
  try {
    stream.Write(tooMuch.data(), tooMuch.size());
    FAIL() << "a write beyond the free space succeeded";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.Message()).find("disk full"), std::string::npos) << e.Message();
  }
  stream.Close();
  uint64_t freeAfter = 0;
  ASSERT_TRUE(GetDiskFreeSpace(root, freeAfter, total));
  // The failed write must allocate no clusters and leave the file at 1 MiB: both free space and
  // size come out as if only the chunk had been written.
  EXPECT_EQ(freeAfter, freeBefore - chunk.size());
  FindData found;
  ASSERT_TRUE(FindEntry(root + "big.bin", kSearchAnyFile, found));
  EXPECT_EQ(found.Size, chunk.size());
  ExpectClean(image);
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

TEST(FatLimits, Fat16RootFolderFullIsAClearError) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{16, 16ull << 20, 4, 2048, 16, ""});
  const std::string root = RootOf(image);
  // mkfs.fat rounds the root folder up to whole sectors; the boot sector says how many entries it holds.
  const std::string bootSector =
      testsupport::ReadFileBytes(image.ImagePath()).substr(image.VolumeOffset(), 512);
  // Bytes 17 and 18 of the boot sector hold the root folder's entry count, little-endian.
  const int rootEntries = static_cast<uint8_t>(bootSector[17]) | static_cast<uint8_t>(bootSector[18]) << 8;
  // A long name takes two entries more than a short one.
  ASSERT_TRUE(CreateDirectory(root + "A folder with a long name"));
  int created = 0;
  try {
    for (; created < rootEntries; ++created)
      FileStream(root + "F" + std::to_string(created) + ".TXT", fmCreate);
    FAIL() << "the root folder never filled up";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.Message()).find("root directory full"), std::string::npos) << e.Message();
  }
  // The long folder name used three entries, so for a 16-entry root the loop creates 13 files
  // before the 14th throws.
  EXPECT_EQ(created, rootEntries - 3);
  // Creating a folder fails the same way, but reports it through a false return and
  // FileApiLastError.
  EXPECT_FALSE(ForceDirectories(root + "more"));
  EXPECT_NE(FileApiLastError().find("root directory full"), std::string::npos) << FileApiLastError();
  // Subfolders still grow.
  for (int i = 0; i < 100; ++i)
    FileStream(root + "A folder with a long name\\File number " + std::to_string(i), fmCreate);
  // The 100 files in the subfolder must leave the volume consistent.
  ExpectClean(image);
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

TEST(FatLimits, SharingHoldsAcrossLongAndShortNames) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{16, 16ull << 20, 4, 2048, 0, ""});
  const std::string root = RootOf(image);
  // The open is exclusive, so every other access below must be refused, whatever spelling of the
  // name it uses.
  FileStream writer(root + "Shared long name.txt", fmCreate | fmShareExclusive);
  writer.Write("abc", 3);
  // The 8.3 alias names the same file, so sharing is enforced per file, not per name.
  EXPECT_THROW(FileStream(root + "SHARED~1.TXT", fmOpenRead | fmShareDenyNone), EFOpenError);
  // Names are matched without regard to case, so this delete targets the locked file and must
  // fail.
  EXPECT_FALSE(DeleteFile(root + "shared long name.txt"));
  EXPECT_FALSE(SetFileTimes(root + "Shared long name.txt", nullptr, nullptr, nullptr));
  writer.Close();
  // Once the writer is closed, two deny-write readers may share the file through its two names.
  FileStream first(root + "SHARED~1.TXT", fmOpenRead | fmShareDenyWrite);
  FileStream second(root + "Shared long name.txt", fmOpenRead | fmShareDenyWrite);
  char bytes[3];
  EXPECT_EQ(second.Read(bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

TEST(FatVolumeTable, DismountLetsLaterAccessSeeWhatWasWrittenToTheDisk) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{32, 48ull << 20, 1, 2048, 0, ""});
  const std::vector<char> letters = VolumeTable::Instance().RegisterDisk(image.ImagePath());
  ASSERT_EQ(letters.size(), 1u);
  // A path spelled differently but resolving to the same file yields the same letters, not a
  // second registration.
  EXPECT_EQ(VolumeTable::Instance().RegisterDisk(dir.Path() + "/./disk.img"), letters);
  VolumeEntry entry;
  ASSERT_TRUE(VolumeTable::Instance().Find(letters[0], entry));
  EXPECT_EQ(entry.PartitionNumber, 1u);
  EXPECT_EQ(entry.Offset, 2048u * 512);
  EXPECT_EQ(entry.Length, 48ull << 20);
  const std::vector<VolumeEntry> volumes = VolumeTable::Instance().Volumes();
  EXPECT_EQ(std::count_if(volumes.begin(), volumes.end(),
                          [&](const VolumeEntry& v) { return v.DiskPath == entry.DiskPath; }),
            1);
  const std::string root = std::string(1, letters[0]) + ":\\";

  FileStream open(root + "before.txt", fmCreate);
  open.Write("1", 1);
  open.Close();
  // This stream is opened before the disk is repartitioned, to check that it goes stale rather
  // than reading the new layout.
  FileStream stale(root + "before.txt", fmOpenRead);

  // The drive layer repartitions and formats: the volume now starts elsewhere.
  VolumeTable::Instance().DismountDisk(image.ImagePath());
  // The same image is rebuilt as FAT16, with the volume starting at sector 4096 instead of 2048.
  FatImageBuilder moved(image.ImagePath(), FatImageOptions{16, 40ull << 20, 4, 4096, 0, ""});
  moved.AddFile("::/after.txt", "2");

  char byte;
  // The letter now resolves to the new volume, and the old stream fails instead of reading bytes
  // that now belong to it.
  EXPECT_THROW(stale.Read(&byte, 1), EFileError);
  EXPECT_FALSE(FileExists(root + "before.txt"));
  EXPECT_TRUE(FileExists(root + "after.txt"));
  ASSERT_TRUE(VolumeTable::Instance().Find(letters[0], entry));
  EXPECT_EQ(entry.Offset, 4096u * 512);
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
  // After RemoveDisk the letter has no volume behind it, and access reports "not ready".
  EXPECT_FALSE(FileExists(root + "after.txt"));
  EXPECT_NE(FileApiLastError().find("not ready"), std::string::npos) << FileApiLastError();
}

TEST(FatVolumeTable, RefusesFat12) {
  TempDir dir;
  FatImageBuilder image(dir.File("disk.img"), FatImageOptions{12, 4ull << 20, 4, 2048, 0, ""});
  const std::string root = RootOf(image);
  FileSearch search;
  FindData found;
  // A FAT12 volume is registered and gets a letter, but searching it fails and the error names
  // FAT12.
  EXPECT_FALSE(search.First(root + "*", kSearchAnyFile, found));
  EXPECT_NE(FileApiLastError().find("FAT12"), std::string::npos) << FileApiLastError();
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

}  // namespace

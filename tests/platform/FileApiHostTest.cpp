/*
 * Tests the host file API that copies a Windows-style interface: `FileStream` opened from mode
 * words or an explicit `FileOpenMode`, share-mode checks between handles that are open at the same
 * time, wildcard search, folder helpers, attributes and file times. Each test works in its own
 * `TempDir`. Failures show up in two ways: the `EFOpenError`, `EFCreateError` and `EWriteError`
 * exceptions from streams, and false returns from the free functions, whose reason
 * `FileApiLastError` reports. Share checks follow open handles, not path spellings, so a `/./`
 * path still collides with the plain path.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/FileApi.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Sizes the buffer from `Size`, rewinds, and then shrinks the buffer to what `Read` really
// returned. The stream's position is left after the last byte read.
std::string ReadAll(FileStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  return bytes;
}

TEST(FileApiHost, StreamWritesSeeksReadsAndResizes) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  {
    FileStream stream(path, fmCreate);
    stream.Write("hello world", 11);
    // The file holds 11 bytes, so seeking 5 back from the end lands at 6. Writing `WORLD!` there
    // overwrites `world` and grows the file to 12 bytes.
    EXPECT_EQ(stream.Seek(-5, SeekOrigin::End), 6);
    stream.Write("WORLD!", 6);
    EXPECT_EQ(stream.Size(), 12);
    stream.SetSize(5);
    EXPECT_EQ(ReadAll(stream), "hello");
    // Position 8 is past the 5-byte end. The write at 8 leaves a zero-filled gap of 3 bytes, which
    // gives the 9 bytes checked below.
    stream.SetPosition(8);
    stream.Write("x", 1);
    stream.Close();
  }
  EXPECT_EQ(ReadFileBytes(path), std::string("hello\0\0\0x", 9));

  FileStream reader(path, fmOpenRead | fmShareDenyWrite);
  char buffer[16];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 9u);
  // A read at end of file returns 0 and does not throw.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
  // A stream opened read-only throws when written to, not when opened.
  EXPECT_THROW(reader.Write("y", 1), EWriteError);
  reader.Close();

  // fmCreate empties an existing file.
  FileStream again(path, fmCreate | fmShareExclusive);
  EXPECT_EQ(again.Size(), 0);
}

TEST(FileApiHost, OpenDispositionsFailClearly) {
  TempDir dir;
  EXPECT_THROW(FileStream(dir.File("missing"), fmOpenRead), EFOpenError);
  // Creating a file fails with the create error when its folder is missing. Opening a folder as a
  // file (two lines down) gives the open error.
  EXPECT_THROW(FileStream(dir.File("no/such/folder/file"), fmCreate), EFCreateError);
  EXPECT_THROW(FileStream(dir.Path(), fmOpenRead), EFOpenError);
  WriteFileBytes(dir.File("there"), "x");
  // `CreateNew` refuses a name that already exists.
  EXPECT_THROW(FileStream(dir.File("there"),
                          FileOpenMode{FileAccess::Write, FileShare::None, FileDisposition::CreateNew}),
               EFCreateError);
  // `OpenAlways` opens the existing 1-byte file and keeps its contents.
  FileStream always(dir.File("there"),
                    FileOpenMode{FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenAlways});
  EXPECT_EQ(always.Size(), 1);
}

TEST(FileApiHost, ShareModesAreCheckedAgainstOpenHandles) {
  struct Case {
    uint16_t first;
    uint16_t second;
    bool secondOpens;
  };
  // Each case opens a second handle while the first is held. The second open succeeds only when
  // each handle's share mode allows what the other already does or asks for. For example, a
  // read-write first handle defeats a later deny-write open, while deny-read first still lets a
  // write-only second open in. Compat behaves like exclusive here.
  const Case cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
  };
  TempDir dir;
  const std::string path = dir.File("shared");
  WriteFileBytes(path, "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    // `first` is destroyed at the end of each iteration, so no case sees another case's handle.
    FileStream first(path, c.first);
    if (c.secondOpens) {
      EXPECT_NO_THROW(FileStream(path, c.second));
    } else {
      EXPECT_THROW(FileStream(path, c.second), EFOpenError);
    }
  }
  // Once every handle is closed, an exclusive open succeeds; path spelling does not matter.
  FileStream exclusive(dir.Path() + "/./shared", fmOpenReadWrite | fmShareExclusive);
  // While the exclusive handle is open, it also blocks a shared open, deletion and setting times.
  // Once it is closed, deletion succeeds.
  EXPECT_THROW(FileStream(path, fmOpenRead | fmShareDenyNone), EFOpenError);
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_FALSE(SetFileTimes(path, nullptr, nullptr, nullptr));
  exclusive.Close();
  EXPECT_TRUE(DeleteFile(path));
}

TEST(FileApiHost, SearchListsNamesAttributesAndSizes) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir.File("sub/inner")));
  WriteFileBytes(dir.File("a.so"), "12345");
  WriteFileBytes(dir.File("B.SO"), "");
  WriteFileBytes(dir.File("c.txt"), "x");

  FileSearch search;
  FindData found;
  std::set<std::string> files;
  std::set<std::string> folders;
  // `kSearchAnyFile` includes folders, so the `.` and `..` entries are reported along with `sub`.
  ASSERT_TRUE(search.First(dir.Path() + "/*", kSearchAnyFile, found));
  do {
    ((found.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? folders : files).insert(found.Name);
  } while (search.Next(found));
  EXPECT_EQ(files, (std::set<std::string>{"a.so", "B.SO", "c.txt"}));
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "sub"}));

  // Without the directory bit in the mask folders are passed over; patterns ignore case.
  files.clear();
  // Mask 0 drops the folder `sub`, and `*.so` also matches `B.SO`. Plain files report only the
  // archive attribute.
  ASSERT_TRUE(search.First(dir.Path() + "/*.so", 0, found));
  do {
    files.insert(found.Name);
    EXPECT_EQ(found.Attributes, FILE_ATTRIBUTE_ARCHIVE);
  } while (search.Next(found));
  EXPECT_EQ(files, (std::set<std::string>{"a.so", "B.SO"}));

  // `FindEntry` looks up one exact path and fills the same `FindData` as a search does.
  ASSERT_TRUE(FindEntry(dir.File("a.so"), kSearchAnyFile, found));
  EXPECT_EQ(found.Name, "a.so");
  EXPECT_EQ(found.Size, 5u);
  EXPECT_NE(FileTimeToUInt64(found.LastWriteTime), 0u);
  // A folder is found only when the mask carries the directory bit.
  EXPECT_FALSE(FindEntry(dir.File("sub"), 0, found));
  EXPECT_TRUE(FindEntry(dir.File("sub"), FILE_ATTRIBUTE_DIRECTORY, found));
  // A pattern that matches nothing and a folder that does not exist both make `First` return
  // false.
  EXPECT_FALSE(search.First(dir.File("nothing*"), kSearchAnyFile, found));
  EXPECT_FALSE(search.First(dir.File("missing/*"), kSearchAnyFile, found));
}

TEST(FileApiHost, FoldersExistenceAndFreeSpace) {
  TempDir dir;
  // `ForceDirectories` creates every missing level. It accepts a trailing slash and succeeds on a
  // path that already exists.
  EXPECT_TRUE(ForceDirectories(dir.File("x/y/z/")));
  EXPECT_TRUE(ForceDirectories(dir.File("x/y")));
  EXPECT_TRUE(DirectoryExists(dir.File("x/y/z")));
  EXPECT_FALSE(FileExists(dir.File("x/y/z")));
  // `CreateDirectory` fails on an existing folder. It also creates no missing parents, so `q/r`
  // fails.
  EXPECT_FALSE(CreateDirectory(dir.File("x/y")));
  EXPECT_FALSE(CreateDirectory(dir.File("q/r")));
  WriteFileBytes(dir.File("x/file"), "1");
  EXPECT_TRUE(FileExists(dir.File("x/file")));
  EXPECT_FALSE(DirectoryExists(dir.File("x/file")));
  // `ForceDirectories` fails when a path component is a regular file.
  EXPECT_FALSE(ForceDirectories(dir.File("x/file/deeper")));
  // `RemoveDirectory` refuses a folder that still holds `z` and succeeds once `z` is the target.
  EXPECT_FALSE(RemoveDirectory(dir.File("x/y")));
  EXPECT_TRUE(RemoveDirectory(dir.File("x/y/z")));
  EXPECT_FALSE(DirectoryExists(dir.File("x/y/z")));

  uint64_t freeBytes = 0, totalBytes = 0;
  // `GetDiskFreeSpace` succeeds for a path that has not been created yet.
  EXPECT_TRUE(GetDiskFreeSpace(dir.File("not/made/yet"), freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
}

TEST(FileApiHost, ReadOnlyAttributeAndTimes) {
  TempDir dir;
  const std::string path = dir.File("f");
  WriteFileBytes(path, "data");
  FILETIME write = UInt64ToFileTime(132'000'000'000'000'000ull);  // 2019
  FILETIME access = UInt64ToFileTime(132'100'000'000'000'000ull);
  ASSERT_TRUE(SetFileTimes(path, nullptr, &access, &write));
  FindData found;
  ASSERT_TRUE(FindEntry(path, kSearchAnyFile, found));
  EXPECT_EQ(FileTimeToUInt64(found.LastWriteTime), FileTimeToUInt64(write));
  EXPECT_EQ(FileTimeToUInt64(found.LastAccessTime), FileTimeToUInt64(access));
  // A zero time leaves the stored one.
  const FILETIME zero{};
  ASSERT_TRUE(SetFileTimes(path, &zero, &zero, &zero));
  ASSERT_TRUE(FindEntry(path, kSearchAnyFile, found));
  EXPECT_EQ(FileTimeToUInt64(found.LastWriteTime), FileTimeToUInt64(write));

  // While the file is read-only, write and create opens and deletion all fail, and the error text
  // names the cause. A read open still works.
  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_THROW(FileStream(path, fmOpenReadWrite), EFOpenError);
  EXPECT_THROW(FileStream(path, fmCreate), EFCreateError);
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_NE(FileApiLastError().find("read-only"), std::string::npos);
  EXPECT_NO_THROW(FileStream(path, fmOpenRead));
  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_ARCHIVE);
  // A folder reports the directory bit alone, and a missing path reports
  // `INVALID_FILE_ATTRIBUTES`.
  EXPECT_EQ(GetFileAttributes(dir.Path()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(dir.File("missing")), INVALID_FILE_ATTRIBUTES);
}

TEST(FileApiHost, ModeWordsMapToOpenModes) {
  struct Case {
    uint16_t word;
    FileAccess access;
    FileShare share;
    FileDisposition disposition;
  };
  // `fmCreate` alone already means exclusive read-write access with `CreateAlways`. In these cases
  // the share field names what other handles may still do: deny-write becomes `FileShare::Read`,
  // and deny-read becomes `FileShare::Write`.
  const Case cases[] = {
      {fmCreate, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways},
      {fmCreate | fmShareExclusive, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways},
      {fmOpenReadWrite | fmShareExclusive, FileAccess::ReadWrite, FileShare::None,
       FileDisposition::OpenExisting},
      {fmOpenRead | fmShareDenyWrite, FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting},
      {fmOpenWrite | fmShareDenyRead, FileAccess::Write, FileShare::Write, FileDisposition::OpenExisting},
      {fmOpenRead | fmShareDenyNone, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting},
  };
  for (const Case& c : cases) {
    const FileOpenMode mode = FileOpenModeFromWord(c.word);
    EXPECT_EQ(mode.Access, c.access) << c.word;
    EXPECT_EQ(mode.Share, c.share) << c.word;
    EXPECT_EQ(mode.Disposition, c.disposition) << c.word;
  }
}

TEST(FileApiHost, DrivePathsAreRecognised) {
  // A drive path is a letter and a colon at the very start, followed by either nothing or a
  // backslash. `E:x` and any prefix before the letter fail.
  EXPECT_TRUE(IsDrivePath("E:\\dir\\x"));
  EXPECT_TRUE(IsDrivePath("e:"));
  EXPECT_FALSE(IsDrivePath("/tmp/E:\\x"));
  EXPECT_FALSE(IsDrivePath("E:x"));
  EXPECT_FALSE(IsDrivePath("./E:\\"));
}

}  // namespace

// Entries created with the exact short name they had elsewhere: the bytes land in the short entry as given
// (a first 0xE5 as 0x05), long-name entries stand before it only where the short name does not show the
// name, fsck.fat finds the volume clean, a remount reads the bytes back, and short names made afterwards
// pass over them.
#include <gtest/gtest.h>

#include <string>

#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatNames.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

namespace {

ExactShortName ShortName(const std::string& bytes, uint8_t caseFlags = 0) {
  ExactShortName name;
  std::copy(bytes.begin(), bytes.end(), name.Bytes.begin());
  name.CaseFlags = caseFlags;
  return name;
}

TEST(FatShortNames, EntriesGetTheirExactShortNamesAndOthersPassOverThem) {
  struct Case {
    const char* name;  // as the driver reads the short name where no long name stands before it
    std::string bytes;
    uint8_t caseFlags;
    bool folder;
    bool longName;
  };
  const Case cases[] = {
      // 'É' of code pages 437 and 850 is 'Р' of 866, which the driver shows.
      {"Р.TXT", std::string("\x90") + "       TXT", 0, false, false},
      {"хLOG.TXT", std::string("\xE5") + "LOG    TXT", 0, false, false},
      {"readme.txt", "README  TXT", kFatLowercaseBase | kFatLowercaseExtension, false, false},
      {"вcole.TXT", std::string("\x82") + "COLE   TXT", kFatLowercaseBase, false, false},
      {"LongFileName4.txt", "LONGFI~2TXT", 0, false, true},
      {"O'Neil document.txt", "O_NEIL~1TXT", 0, false, true},
      {"NOTES.TXT", "NOTES~1 TXT", 0, false, true},
      {"Program Files", "PROGRA~3   ", 0, true, true},
      {"ОPFEL", std::string("\x8E") + "PFEL      ", 0, true, false},
  };
  TempDir dir;
  FatImageOptions options;
  options.FatBits = 16;
  options.VolumeBytes = 16ull << 20;
  FatImageBuilder image(dir.File("disk.img"), options);
  const std::string root =
      std::string(1, VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":\\";
  for (const Case& c : cases) {
    const bool created = c.folder
                             ? CreateDirectoryWithShortName(root + c.name, ShortName(c.bytes, c.caseFlags))
                             : CreateFileWithShortName(root + c.name, ShortName(c.bytes, c.caseFlags));
    EXPECT_TRUE(created) << c.name << ": " << FileApiLastError();
  }

  struct Refusal {
    std::string path;
    ExactShortName shortName;
    const char* reason;
  };
  const Refusal refusals[] = {
      {root + "LongFileName9.txt", ShortName("LONGFI~2TXT"), "is taken by another entry"},
      {root + "readme.TXT.bak", ShortName("README  TXT"), "is taken by another entry"},
      {root + "Program Files\\x.txt", ShortName("       TXT"), "is not valid"},
      {root + "x.txt", ShortName("A*B     TXT"), "is not valid"},
      {root + "y.txt", ShortName("Y       TXT", 0x01), "is not valid"},
      {root + "readme.txt", ShortName("OTHER   TXT"), "it exists"},
      {root + "missing\\z.txt", ShortName("Z       TXT"), "its parent does not exist"},
      {dir.File("host.txt"), ShortName("HOST    TXT"), "only FAT volumes keep short names"},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_FALSE(CreateFileWithShortName(refusal.path, refusal.shortName)) << refusal.path;
    EXPECT_NE(FileApiLastError().find(refusal.reason), std::string::npos) << FileApiLastError();
  }
  EXPECT_FALSE(CreateDirectoryWithShortName(root + "Program Files 2", ShortName("PROGRA~3   ")));
  EXPECT_NE(FileApiLastError().find("is taken by another entry"), std::string::npos) << FileApiLastError();

  // Short names made for new long names go round the ones given.
  for (const char* name : {"LongFileName5.txt", "LongFileName6.txt"}) {
    FileStream(root + name, fmCreate).Close();
  }
  FindData found;
  ASSERT_TRUE(FindEntry(root + "LongFileName5.txt", kSearchAnyFile, found));
  EXPECT_EQ(found.AlternateName, "LONGFI~1.TXT");
  ASSERT_TRUE(FindEntry(root + "LongFileName6.txt", kSearchAnyFile, found));
  EXPECT_EQ(found.AlternateName, "LONGFI~3.TXT");

  VolumeTable::Instance().DismountDisk(image.ImagePath());
  const std::string volume =
      testsupport::ReadRange(image.ImagePath(), image.VolumeOffset(), image.VolumeBytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FindEntry(root + c.name, kSearchAnyFile, found));
    EXPECT_EQ(found.Name, c.name);
    EXPECT_EQ(found.ShortName, ShortName(c.bytes, c.caseFlags));
    std::string stored = c.bytes;
    if (static_cast<uint8_t>(stored[0]) == 0xE5) stored[0] = 0x05;
    const size_t at = volume.find(stored);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at % 32, 0u);
    EXPECT_EQ(volume.find(stored, at + 1), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(volume[at + 11]), c.folder ? 0x10 : 0x20);
    EXPECT_EQ(static_cast<uint8_t>(volume[at + 12]), c.caseFlags);
    EXPECT_EQ(static_cast<uint8_t>(volume[at - 32 + 11]) == 0x0F, c.longName);
  }
  std::string report;
  EXPECT_EQ(image.Check(&report), 0) << report;
  EXPECT_EQ(image.ReadFile("::/O_NEIL~1.TXT"), "");
  VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

}  // namespace

// Short names across a backup and a restore. The source is made by mkfs.fat and mtools: long names whose
// aliases mtools gave out of sequence or wrote as O_NEIL~1, and entries whose only name is a short one with
// bytes of a DOS code page, written raw. The restored drive lists the same short names and case flags as
// the source in mdir and holds the same raw bytes; an image without the short names stream restores as
// images always did, and a forged one is refused before the target is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TransferTestRun.h"
#include "TransferTestServices.h"
#include "TransferTestVolumes.h"
#include "support/ImageEditor.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "transfer/TransferClassThread.h"

using namespace transfertest;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ReadRange;
using testsupport::TempDir;
using testsupport::WriteRange;

namespace {

// An entry that mtools made under a placeholder short name and that is then given the bytes and case flags
// of a short name another code page wrote.
struct RawShortName {
  const char* path;
  std::string placeholder;
  std::string stored;
  uint8_t caseFlags;
};

const RawShortName kRawNames[] = {
    // 'É' of code pages 437 and 850.
    {"::/PLACE1.TXT", "PLACE1  TXT", std::string("\x90") + "       TXT", 0},
    // A first byte 0xE5 is stored as 0x05.
    {"::/Program Files 1/PLACE2.TXT", "PLACE2  TXT", std::string("\x05") + "LOG    TXT", 0},
    // "écOLE.TXT" shown with a lowercase base.
    {"::/PLACE3.TXT", "PLACE3  TXT", std::string("\x82") + "COLE   TXT", 0x08},
    // The folder 'ÄPFEL'.
    {"::/PLACEDIR", "PLACEDIR   ", std::string("\x8E") + "PFEL      ", 0},
};

// Where the 11 bytes stand as a short entry's name in the volume, with the entry's flags; npos when nowhere.
size_t ShortEntryAt(const DiskVolume& volume, const std::string& stored, uint8_t caseFlags) {
  const std::string bytes = ReadRange(volume.Image, volume.Offset, volume.Bytes);
  for (size_t at = bytes.find(stored); at != std::string::npos; at = bytes.find(stored, at + 1)) {
    if (at % 32 == 0 && static_cast<uint8_t>(bytes[at + 12]) == caseFlags) return at;
  }
  return std::string::npos;
}

// The entries of every folder as mdir lists them (short name, size, time and long name on one line),
// sorted within their folder, since a restore writes the folders before the files.
std::string Listing(const DiskVolume& volume) {
  std::istringstream text(Mtools(volume, "mdir", "-/ -a ::/"));
  std::string listing;
  std::vector<std::string> entries;
  const auto folderEnd = [&] {
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) listing += entry + "\n";
    entries.clear();
  };
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("Directory for ", 0) == 0) {
      folderEnd();
      listing += line + "\n";
    } else if (line.rfind(" Volume ", 0) != 0 && line.find("bytes free") == std::string::npos) {
      entries.push_back(line);
    }
  }
  folderEnd();
  return listing;
}

// Whether mdir lists the short name ("NAME     EXT") with the long name beside it.
bool Listed(const std::string& listing, const std::string& shortName, const std::string& longName) {
  for (size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
    const std::string line = listing.substr(at, listing.find('\n', at) - at);
    if (line.rfind(shortName, 0) == 0 && line.size() >= longName.size() &&
        line.compare(line.size() - longName.size(), longName.size(), longName) == 0) {
      return true;
    }
  }
  return false;
}

class TransferShortNames : public ::testing::Test {
 protected:
  Outcome Run(TTransferProfile& profile) {
    TTransferClassThread thread;
    return TransferRun(thread, profile, options, services);
  }

  std::string Source() {
    FatImageOptions o;
    o.VolumeBytes = 40ull << 20;
    FatImageBuilder source(dir.File("source.img"), o);
    const time_t written = 1589000000;
    // The fourth name takes the ~2 that the second left behind.
    for (const char* k : {"1", "2", "3"})
      source.AddFile(std::string("::/LongFileName") + k + ".txt", k, written);
    source.Run("mdel", "::/LongFileName2.txt");
    for (const char* k : {"4", "5", "6"})
      source.AddFile(std::string("::/LongFileName") + k + ".txt", k, written);
    for (const char* k : {"1", "2", "3"}) source.MakeFolder(std::string("::/Program Files ") + k);
    source.Run("mrd", "'::/Program Files 2'");
    source.MakeFolder("::/Program Files 4");
    source.AddFile("::/Program Files 4/O'Neil document.txt", "O'Neil", written);
    source.AddFile("::/readme.txt", "lower case", written);
    for (const RawShortName& raw : kRawNames) {
      if (raw.placeholder.back() == ' ') {
        source.MakeFolder(raw.path);
      } else {
        source.AddFile(raw.path, raw.path, written);
      }
    }
    const DiskVolume volume = FirstPartition(source.ImagePath());
    for (const RawShortName& raw : kRawNames) {
      const size_t at = ShortEntryAt(volume, raw.placeholder, 0);
      EXPECT_NE(at, std::string::npos) << raw.path;
      WriteRange(volume.Image, volume.Offset + at, raw.stored);
      WriteRange(volume.Image, volume.Offset + at + 12, std::string(1, static_cast<char>(raw.caseFlags)));
    }
    return source.ImagePath();
  }

  TransferServices services;
  TempDir dir;
  TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
  DiskLetters letters;
};

TEST_F(TransferShortNames, RestoredEntriesHaveTheSourcesShortNamesAndCaseFlags) {
  const std::string source = Source();
  const DiskVolume from = FirstPartition(source);
  std::string report;
  ASSERT_EQ(Fsck(from, &report), 0) << report;
  const std::string listing = Listing(from);
  // What the source must hold for the test to mean anything.
  EXPECT_TRUE(Listed(listing, "LONGFI~2 TXT", "  LongFileName4.txt")) << listing;
  EXPECT_TRUE(Listed(listing, "LONGFI~3 TXT", "  LongFileName3.txt")) << listing;
  EXPECT_TRUE(Listed(listing, "O_NEIL~1 TXT", "  O'Neil document.txt")) << listing;
  EXPECT_TRUE(Listed(listing, "readme   txt", "")) << listing;

  const std::string image = dir.File("image.qimg");
  TTransferProfile backup = BackupProfile(letters, source, image);
  const Outcome backed = Run(backup);
  ASSERT_TRUE(backed.result) << ::testing::PrintToString(backed.lines);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 48ull << 20);
  TTransferProfile restore = RestoreProfile(letters, target, image);
  const Outcome restored = Run(restore);
  ASSERT_TRUE(restored.result) << ::testing::PrintToString(restored.lines);

  const DiskVolume to = FirstPartition(target);
  EXPECT_EQ(Fsck(to, &report), 0) << report;
  EXPECT_EQ(Listing(to), listing);
  EXPECT_EQ(TreeSnapshot(to), TreeSnapshot(from));
  for (const RawShortName& raw : kRawNames) {
    EXPECT_NE(ShortEntryAt(to, raw.stored, raw.caseFlags), std::string::npos) << raw.path;
  }
}

TEST_F(TransferShortNames, ImagesWithoutTheStreamRestoreAsBeforeAndAForgedOneIsRefused) {
  options.Encryption = false;
  const std::string image = dir.File("image.qimg");
  TTransferProfile backup = BackupProfile(letters, Source(), image);
  ASSERT_TRUE(Run(backup).result);
  // Without the seal, as images were made before it, so that the short names' own reading is what refuses.
  testsupport::ImageEditor editor(image);
  editor.StreamRemove(kSealStream.ID);
  testsupport::ImageEditor unsealed(image);
  unsealed.StreamRemove(kSealStream.ID);
  editor.Write(kShortNamesStream.ID, 76, testsupport::Le32Bytes(0xFFFFFFFF));
  const std::string forged = dir.File("forged.qimg");
  testsupport::WriteFileBytes(forged, editor.Bytes());
  // An image made before short names were kept.
  unsealed.StreamRemove(kShortNamesStream.ID);
  const std::string older = dir.File("older.qimg");
  testsupport::WriteFileBytes(older, unsealed.Bytes());

  const std::string target = dir.File("target.img");
  BlankDisk(target, 48ull << 20);
  const std::string blank = testsupport::ReadFileBytes(target);
  TTransferProfile refused = RestoreProfile(letters, target, forged);
  const Outcome forgedRestore = Run(refused);
  EXPECT_FALSE(forgedRestore.result);
  EXPECT_TRUE(testsupport::ReadFileBytes(target) == blank) << "the target was written";

  TTransferProfile restore = RestoreProfile(letters, target, older);
  const Outcome restored = Run(restore);
  ASSERT_TRUE(restored.result) << ::testing::PrintToString(restored.lines);
  const DiskVolume to = FirstPartition(target);
  std::string report;
  EXPECT_EQ(Fsck(to, &report), 0) << report;
  // Short names made from the long names, as before they were kept.
  const std::string listing = Listing(to);
  EXPECT_TRUE(Listed(listing, "O'NEIL~1 TXT", "  O'Neil document.txt")) << listing;
  EXPECT_EQ(ShortEntryAt(to, kRawNames[0].stored, 0), std::string::npos);
}

}  // namespace

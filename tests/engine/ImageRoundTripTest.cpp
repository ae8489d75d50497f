// The engine so far, end to end: a folder tree on a FAT volume that mkfs.fat and mcopy built is walked
// through drive paths, its folders, file entries and frames go into one scrambled image through the three
// collections, and after a read-only reopen every file is rebuilt from its frames into a fresh folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "collections/CollectionTestSupport.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "container/FileSplitterClass.h"
#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace {

using collectiontest::ImageCollections;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::TempDir;

constexpr int64_t kFrameSize = 65536;

// The source tree: files by their path below the root ('/'-separated), and the folders, empty ones too.
struct SourceTree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

SourceTree MakeSourceTree() {
  using testsupport::PatternBytes;
  SourceTree tree;
  const std::string report = PatternBytes(kFrameSize * 5 / 2, 1);
  const std::string block = PatternBytes(kFrameSize, 2);
  tree.files["Readme.txt"] = "hello, frames";
  tree.files["Empty.bin"] = "";
  tree.files["Docs/Report.doc"] = report;
  // The same content elsewhere: one entry, no frame stored twice.
  tree.files["Docs/Sub/Report copy.doc"] = report;
  // One frame four times over within a file.
  tree.files["Docs/Sub/Repeated.bin"] = block + block + block + block + "tail";
  // Two whole frames shared with another file, then bytes of its own.
  tree.files["Media/Photo.jpg"] = report.substr(0, 2 * kFrameSize) + PatternBytes(1000, 3);
  tree.files["Media/Exactly two frames.bin"] = PatternBytes(2 * kFrameSize, 4);
  tree.files["Deep/A/B/leaf.txt"] = "leaf";
  tree.folders = {"Docs", "Docs/Sub", "Media", "Deep", "Deep/A", "Deep/A/B", "Empty Folder"};
  return tree;
}

// A drive path below root as a '/'-separated relative path.
std::string Relative(const std::string& root, std::string drivePath) {
  drivePath.erase(0, root.size());
  for (char& c : drivePath) c = c == '\\' ? '/' : c;
  return drivePath;
}

class ImageRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    source = MakeSourceTree();
    FatImageOptions options;
    options.FatBits = 16;
    options.VolumeBytes = 16 << 20;
    image = std::make_unique<FatImageBuilder>(dir.File("disk.img"), options);
    for (const std::string& folder : source.folders) image->MakeFolder("::/" + folder);
    for (const auto& [path, bytes] : source.files) image->AddFile("::/" + path, bytes);
    root = std::string(1, platform::VolumeTable::Instance().RegisterDisk(image->ImagePath()).at(0)) + ":\\";
  }
  void TearDown() override { platform::VolumeTable::Instance().RemoveDisk(image->ImagePath()); }

  // Depth first, through the file API's directory search on drive paths.
  void Backup(ImageCollections& target, const std::string& folder) {
    platform::FileSearch search;
    platform::FindData found;
    for (bool more = search.First(folder + "*", platform::kSearchAnyFile, found); more;
         more = search.Next(found)) {
      if (found.Name == "." || found.Name == "..") continue;
      const std::string path = folder + found.Name;
      uint32_t code = 99;
      if ((found.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        EXPECT_TRUE(target.folders.Add(path, code)) << path;
        Backup(target, path + "\\");
      } else {
        BackupFile(target, path);
      }
    }
  }

  void BackupFile(ImageCollections& target, const std::string& path) {
    TAtomicUnit fileUnit;
    uint32_t code = 99;
    ASSERT_TRUE(target.files.FileOverallAdd(path, fileUnit, code)) << path << " " << code;
    TFileSplitter splitter;
    splitter.SetFilePath(path);
    splitter.SetFrameSize(kFrameSize);
    splitter.SetOnFrameReadyEvent([&](int64_t id, const std::vector<uint8_t>& buffer) {
      TFramesCollection::TFrameMetaInfo info;
      uint32_t frameCode = 99;
      EXPECT_TRUE(target.frames.FrameAdd(buffer, info, frameCode));
      ++framesOffered;
      if (frameCode == 10) ++framesFoundStored;
      EXPECT_TRUE(target.files.FileFrameAdd(fileUnit, id, info.AtomicUnit, frameCode)) << frameCode;
    });
    EXPECT_TRUE(splitter.Split(code)) << path << " " << code;
  }

  void Restore(ImageCollections& stored, const std::string& out) {
    stored.folders.SetOnFolderEnumerate([&](const TFolderRecord& record) {
      EXPECT_TRUE(platform::ForceDirectories(out + "/" + Relative("", record.FolderPath)));
    });
    EXPECT_TRUE(stored.folders.EnumerateAll());
    stored.files.SetOnEnumerateAllCallBack([&](const TAtomicUnit& unit, const TPreferenceArray& places,
                                               const TFrameMetaInfoArray& frameList, bool&) {
      std::string bytes;
      for (const auto& frame : frameList) {
        std::vector<uint8_t> buffer;
        uint32_t code = 99;
        EXPECT_TRUE(stored.frames.FrameGet(frame.AtomicUnit, buffer, code)) << code;
        bytes.append(buffer.begin(), buffer.end());
      }
      EXPECT_EQ(AtomicUnitCompare(AtomicUnitOfBuffer(bytes.data(), bytes.size()), unit), 0);
      for (const TFilePreference& place : places) {
        std::ofstream(out + "/" + Relative(root, place.FileFolder) + place.FileName, std::ios::binary)
            << bytes;
      }
    });
    uint32_t code = 99;
    EXPECT_TRUE(stored.files.FileEnumerateAll(code)) << code;
  }

  TempDir dir;
  SourceTree source;
  std::unique_ptr<FatImageBuilder> image;
  std::string root;
  int framesOffered = 0;
  int framesFoundStored = 0;
};

TEST_F(ImageRoundTrip, EveryFileComesBackFromItsFrames) {
  const std::string imagePath = dir.File("backup.qimg");
  {
    ImageCollections backup(imagePath, false);
    backup.folders.SetBasePath(root);
    Backup(backup, root);
    backup.Close();
  }

  // What the frames collection must hold: every distinct frame of the source once.
  std::set<std::string> distinct;
  int64_t distinctBytes = 0;
  int frames = 0;
  for (const auto& [path, bytes] : source.files) {
    for (size_t at = 0; at < bytes.size(); at += kFrameSize, ++frames) {
      const std::string frame = bytes.substr(at, kFrameSize);
      if (distinct.insert(frame).second) distinctBytes += static_cast<int64_t>(frame.size());
    }
  }
  EXPECT_EQ(framesOffered, frames);
  EXPECT_EQ(framesFoundStored, frames - static_cast<int>(distinct.size()));
  // Scrambled: no frame lies in the image as it is.
  const std::string imageBytes = testsupport::ReadFileBytes(imagePath);
  EXPECT_EQ(imageBytes.find(source.files["Docs/Report.doc"].substr(0, 64)), std::string::npos);

  const std::string out = dir.File("restored");
  ASSERT_TRUE(platform::CreateDirectory(out));
  {
    ImageCollections restore(imagePath, true);
    EXPECT_EQ(restore.frames.FramesNonDeletedCounter(), distinct.size());
    EXPECT_EQ(restore.frames.FramesNonDeletedSize(), distinctBytes);
    EXPECT_EQ(restore.frames.FramesDeletedCounter(), 0u);
    EXPECT_EQ(restore.frames.CollectionNextID(), static_cast<int64_t>(distinct.size()));
    Restore(restore, out);
    restore.Close();
  }

  SourceTree restored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    const std::string relative = std::filesystem::relative(entry.path(), out).generic_string();
    if (entry.is_directory()) {
      restored.folders.insert(relative);
    } else {
      restored.files[relative] = testsupport::ReadFileBytes(entry.path().string());
    }
  }
  EXPECT_EQ(restored.folders, source.folders);
  ASSERT_EQ(restored.files.size(), source.files.size());
  for (const auto& [path, bytes] : source.files) EXPECT_TRUE(restored.files[path] == bytes) << path;
}

}  // namespace

// Damaged volumes end in errors, never in a hang or a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

// Reads and patches the structures of a FAT32 volume made by mkfs.fat, independently of the driver.
class Fat32Patcher {
 public:
  explicit Fat32Patcher(const FatImageBuilder& image) : path_(image.ImagePath()), volume_(image.VolumeOffset()) {
    bytesPerSector_ = Read16(11);
    sectorsPerCluster_ = Read8(13);
    const uint32_t reserved = Read16(14);
    fatCount_ = Read8(16);
    sectorsPerFat_ = Read32(36);
    rootCluster_ = Read32(44);
    fatOffset_ = static_cast<uint64_t>(reserved) * bytesPerSector_;
    dataOffset_ = fatOffset_ + static_cast<uint64_t>(fatCount_) * sectorsPerFat_ * bytesPerSector_;
  }

  uint64_t ClusterOffset(uint32_t cluster) const {
    return dataOffset_ + static_cast<uint64_t>(cluster - 2) * sectorsPerCluster_ * bytesPerSector_;
  }

  // The first cluster of a root folder entry, found by its 11-byte short name.
  uint32_t FirstCluster(const std::string& shortName, uint32_t folderCluster = 0) const {
    const uint64_t folder = ClusterOffset(folderCluster == 0 ? rootCluster_ : folderCluster);
    for (uint32_t slot = 0; slot < sectorsPerCluster_ * bytesPerSector_ / 32; ++slot) {
      if (ReadBytes(folder + slot * 32, 11) == shortName) {
        return Read16(folder + slot * 32 + 26) | (static_cast<uint32_t>(Read16(folder + slot * 32 + 20)) << 16);
      }
    }
    ADD_FAILURE() << shortName << " not found";
    return 0;
  }

  void SetFat(uint32_t cluster, uint32_t value) const {
    for (uint32_t copy = 0; copy < fatCount_; ++copy) {
      Write(fatOffset_ + static_cast<uint64_t>(copy) * sectorsPerFat_ * bytesPerSector_ + cluster * 4ull, value, 4);
    }
  }

  uint32_t Fat(uint32_t cluster) const { return Read32(fatOffset_ + cluster * 4ull) & 0x0FFFFFFF; }

  // The last cluster of a chain and how many it has.
  uint32_t LastCluster(uint32_t first, uint32_t* length) const {
    *length = 1;
    while (Fat(first) < 0x0FFFFFF8) {
      first = Fat(first);
      ++*length;
    }
    return first;
  }

  void Write(uint64_t at, uint32_t value, int bytes) const {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(volume_ + at));
    for (int i = 0; i < bytes; ++i) file.put(static_cast<char>(value >> (8 * i)));
  }

 private:
  std::string ReadBytes(uint64_t at, size_t count) const {
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(volume_ + at));
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
  }
  uint32_t Read8(uint64_t at) const { return static_cast<uint8_t>(ReadBytes(at, 1)[0]); }
  uint32_t Read16(uint64_t at) const { return Read8(at) | (Read8(at + 1) << 8); }
  uint32_t Read32(uint64_t at) const { return Read16(at) | (Read16(at + 2) << 16); }

  std::string path_;
  uint64_t volume_;
  uint32_t bytesPerSector_, sectorsPerCluster_, fatCount_, sectorsPerFat_, rootCluster_;
  uint64_t fatOffset_, dataOffset_;
};

class FatDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageBuilder>(dir_.File("disk.img"), FatImageOptions{32, 48ull << 20, 1, 2048, 0, ""});
    image_->AddFile("::/CHAIN.BIN", std::string(512 * 3, 'c'));
    image_->MakeFolder("::/OUTER");
    image_->MakeFolder("::/OUTER/INNER");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 30; ++i) files.emplace(std::string("F").append(std::to_string(i)), std::string(1, 'f'));
    image_->AddFiles("::/OUTER", files);
    patcher_ = std::make_unique<Fat32Patcher>(*image_);
  }
  void TearDown() override { VolumeTable::Instance().RemoveDisk(image_->ImagePath()); }

  std::string Root() { return std::string(1, VolumeTable::Instance().RegisterDisk(image_->ImagePath()).at(0)) + ":\\"; }

  void ExpectReadFails(const std::string& path) {
    try {
      FileStream stream(path, fmOpenRead);
      char buffer[4096];
      while (stream.Read(buffer, sizeof buffer) > 0) {
      }
      ADD_FAILURE() << path << " read through";
    } catch (const EVolumeDamaged& e) {
      EXPECT_NE(e.Message().find("damaged"), std::string::npos) << e.Message();
    }
  }

  TempDir dir_;
  std::unique_ptr<FatImageBuilder> image_;
  std::unique_ptr<Fat32Patcher> patcher_;
};

TEST_F(FatDamageTest, FileChainThatLoops) {
  const uint32_t first = patcher_->FirstCluster("CHAIN   BIN");
  patcher_->SetFat(first + 2, first);
  ExpectReadFails(Root() + "CHAIN.BIN");
}

TEST_F(FatDamageTest, FileChainThatLeavesTheVolume) {
  const uint32_t first = patcher_->FirstCluster("CHAIN   BIN");
  patcher_->SetFat(first + 1, 0x0FFFFF00);
  ExpectReadFails(Root() + "CHAIN.BIN");
}

TEST_F(FatDamageTest, FileChainShorterThanItsSize) {
  const uint32_t first = patcher_->FirstCluster("CHAIN   BIN");
  patcher_->SetFat(first, 0x0FFFFFFF);
  ExpectReadFails(Root() + "CHAIN.BIN");
}

TEST_F(FatDamageTest, FolderChainThatLoops) {
  const uint32_t outer = patcher_->FirstCluster("OUTER      ");
  // The folder's chain (several clusters of 512 bytes) turns back to its start.
  uint32_t length = 0;
  const uint32_t last = patcher_->LastCluster(outer, &length);
  ASSERT_GE(length, 3u);
  patcher_->SetFat(last, outer);
  FileSearch search;
  FindData found;
  EXPECT_THROW(search.First(Root() + "OUTER\\*", kSearchAnyFile, found), EVolumeDamaged);
}

TEST_F(FatDamageTest, FolderThatContainsItself) {
  const uint32_t outer = patcher_->FirstCluster("OUTER      ");
  // INNER's entry, the third in OUTER after "." and "..", points back at OUTER.
  const uint64_t inner = patcher_->ClusterOffset(outer) + 2 * 32;
  patcher_->Write(inner + 20, outer >> 16, 2);
  patcher_->Write(inner + 26, outer & 0xFFFF, 2);
  EXPECT_THROW(testsupport::MattribListing(Root()), EVolumeDamaged);
}

TEST_F(FatDamageTest, TruncatedImage) {
  ASSERT_EQ(truncate(image_->ImagePath().c_str(), static_cast<off_t>(image_->VolumeOffset() + (20 << 20))), 0);
  const std::string root = Root();
  EXPECT_FALSE(FileExists(root + "CHAIN.BIN"));
  EXPECT_NE(FileApiLastError().find("truncated"), std::string::npos) << FileApiLastError();
  FileSearch search;
  FindData found;
  EXPECT_THROW(search.First(root + "*", kSearchAnyFile, found), EVolumeDamaged);
}

TEST_F(FatDamageTest, BadBootSector) {
  patcher_->Write(11, 0, 2);  // bytes per sector
  EXPECT_THROW(FileStream(Root() + "CHAIN.BIN", fmOpenRead), EVolumeDamaged);
  EXPECT_FALSE(ForceDirectories(Root() + "NEW"));
  EXPECT_NE(FileApiLastError().find("boot sector"), std::string::npos) << FileApiLastError();
}

}  // namespace

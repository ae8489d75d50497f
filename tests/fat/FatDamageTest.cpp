// Damaged volumes end in errors, never in a hang or a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fat/Fat32Patcher.h"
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

// Each test starts from a fresh 48 MiB FAT32 image and damages it through Fat32Patcher, which
// writes to the image file directly rather than through the driver.
class FatDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OUTER gets INNER plus 30 one-byte files. With "." and ".." that makes about 33 entries of 32
    // bytes, enough to spread OUTER over several clusters. The patcher is built last because its
    // constructor reads the boot sector of the finished image.
    image_ = std::make_unique<FatImageBuilder>(dir_.File("disk.img"),
                                               FatImageOptions{32, 48ull << 20, 1, 2048, 0, ""});
    image_->AddFile("::/CHAIN.BIN", std::string(512 * 3, 'c'));
    image_->MakeFolder("::/OUTER");
    image_->MakeFolder("::/OUTER/INNER");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 30; ++i)
      files.emplace(std::string("F").append(std::to_string(i)), std::string(1, 'f'));
    image_->AddFiles("::/OUTER", files);
    patcher_ = std::make_unique<Fat32Patcher>(*image_);
  }
  // Root() registers the disk in the process-wide volume table, so it must be removed again before
  // the next test registers its own image.
  void TearDown() override { VolumeTable::Instance().RemoveDisk(image_->ImagePath()); }

  // Tests call this only after patching, so the driver's first look at the volume already sees the
  // damage.
  std::string Root() {
    return std::string(1, VolumeTable::Instance().RegisterDisk(image_->ImagePath()).at(0)) + ":\\";
  }

  // The read fails with a message that names the damage, as Says does, and the disk the user named.
  void ExpectReadFails(const std::string& path, const std::string& says) {
    // The whole file is read, because chain damage may only surface at the damaged link. Reaching
    // the end without an exception fails the test.
    try {
      FileStream stream(path, fmOpenRead);
      char buffer[4096];
      while (stream.Read(buffer, sizeof buffer) > 0) {
      }
      ADD_FAILURE() << path << " read through";
    } catch (const EVolumeDamaged& e) {
      EXPECT_NE(e.Message().find(says), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(" on " + image_->ImagePath() + " is damaged"), std::string::npos)
          << e.Message();
    }
  }

  TempDir dir_;
  std::unique_ptr<FatImageBuilder> image_;
  std::unique_ptr<Fat32Patcher> patcher_;
};

// One link of CHAIN.BIN's chain of three clusters made wrong.
struct ChainDamage {
  const char* name;
  // For example, link 1 with a first cluster of 100 patches the FAT slot of cluster 101.
  uint32_t link;   // the link's cluster: the chain's first one plus this
  uint32_t value;  // what the link is made to say; kBackToFirst: the chain's first cluster
  const char* says;
};

// A sentinel the test swaps for the chain's first cluster before anything is written.
constexpr uint32_t kBackToFirst = 0xFFFFFFFF;

void PrintTo(const ChainDamage& damage, std::ostream* out) { *out << damage.name; }

class FatChainDamageTest : public FatDamageTest, public ::testing::WithParamInterface<ChainDamage> {};

// The chain's clusters are taken to be first, first+1 and first+2, as laid down on a freshly built
// image. So "Loops" points first+2 back at first, and "IsShorterThanItsSize" ends the chain at its
// first cluster.
TEST_P(FatChainDamageTest, ReadingTheFileFails) {
  const ChainDamage& damage = GetParam();
  const uint32_t first = patcher_->FirstCluster("CHAIN   BIN");
  patcher_->SetFat(first + damage.link, damage.value == kBackToFirst ? first : damage.value);
  ExpectReadFails(Root() + "CHAIN.BIN", damage.says);
}

INSTANTIATE_TEST_SUITE_P(
    FileChains, FatChainDamageTest,
    ::testing::Values(ChainDamage{"Loops", 2, kBackToFirst, "loops"},
                      ChainDamage{"LeavesTheVolume", 1, 0x0FFFFF00, "leaves the volume (cluster 268435200)"},
                      ChainDamage{"ReachesAFreeCluster", 1, 0, "reaches a free cluster"},
                      ChainDamage{"ReachesABadClusterMark", 1, 0x0FFFFFF7, "reaches a bad-cluster mark"},
                      ChainDamage{"IsShorterThanItsSize", 0, 0x0FFFFFFF, "The file CHAIN.BIN on "}),
    [](const ::testing::TestParamInfo<ChainDamage>& test) { return test.param.name; });

TEST_F(FatDamageTest, FolderChainThatLoops) {
  const uint32_t outer = patcher_->FirstCluster("OUTER      ");
  // The folder's chain (several clusters of 512 bytes) turns back to its start.
  uint32_t length = 0;
  const uint32_t last = patcher_->LastCluster(outer, &length);
  ASSERT_GE(length, 3u);
  // The last cluster now links back to the first, so following the chain never reaches an end
  // mark.
  patcher_->SetFat(last, outer);
  FileSearch search;
  FindData found;
  EXPECT_THROW(search.First(Root() + "OUTER\\*", kSearchAnyFile, found), EVolumeDamaged);
}

TEST_F(FatDamageTest, FolderThatContainsItself) {
  const uint32_t outer = patcher_->FirstCluster("OUTER      ");
  // INNER's entry, the third in OUTER after "." and "..", points back at OUTER.
  const uint64_t inner = patcher_->ClusterOffset(outer) + 2 * 32;
  // The entry's first-cluster number is split across two fields: the high 16 bits at offset 20 and
  // the low 16 bits at offset 26.
  patcher_->Write(inner + 20, outer >> 16, 2);
  patcher_->Write(inner + 26, outer & 0xFFFF, 2);
  // A recursive listing descends INNER into OUTER again and again, so it must fail instead of
  // recursing forever.
  EXPECT_THROW(testsupport::MattribListing(Root()), EVolumeDamaged);
}

TEST_F(FatDamageTest, TruncatedImage) {
  // The file is cut 20 MiB into the 48 MiB volume, so later sectors and the chains reaching them
  // are missing.
  ASSERT_EQ(truncate(image_->ImagePath().c_str(), static_cast<off_t>(image_->VolumeOffset() + (20 << 20))),
            0);
  const std::string root = Root();
  // FileExists reports failure through a false return plus FileApiLastError, while the search
  // reports it by throwing.
  EXPECT_FALSE(FileExists(root + "CHAIN.BIN"));
  EXPECT_NE(FileApiLastError().find("truncated"), std::string::npos) << FileApiLastError();
  FileSearch search;
  FindData found;
  EXPECT_THROW(search.First(root + "*", kSearchAnyFile, found), EVolumeDamaged);
}

TEST_F(FatDamageTest, BadBootSector) {
  // A zero sector size makes every offset the driver derives from the boot sector meaningless.
  patcher_->Write(11, 0, 2);  // bytes per sector
  EXPECT_THROW(FileStream(Root() + "CHAIN.BIN", fmOpenRead), EVolumeDamaged);
  EXPECT_FALSE(ForceDirectories(Root() + "NEW"));
  EXPECT_NE(FileApiLastError().find("boot sector"), std::string::npos) << FileApiLastError();
}

}  // namespace

// Damaged images, made by flipping, cutting, zeroing and copying bytes of a good one (the plain image at
// its exact structures, the scrambled one anywhere), go through info, verify and restore: every run ends by
// itself with a status of 0, 1 or 2 and says why it failed; a restore that refuses the image leaves the
// target drive as it was, and whatever it did write is a sound volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collections/CollectionStreamTools.h"
#include "container/StreamIOContainerClassHeaders.h"
#include "robustness/LimitedRun.h"
#include "support/FatImageBuilder.h"
#include "support/ImageEditor.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "transfer/TransferClassHeaders.h"

using robustness::CliRunLimited;
using robustness::LimitedRunResult;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ImageEditor;
using testsupport::ImageStream;
using testsupport::ImageTrunk;
using testsupport::Le64Bytes;
using testsupport::LeField;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr uint64_t kPartitionOffset = 63 * 512;

// What a restore says when it refuses an image before it touches the drive.
const char* const kRefusals[] = {
    "cannot be read as an image",         "Can't read your image file",
    "Can't initialize image file data",   "File system of your image file is not supported",
    "Image file is damaged or incorrect", "do not fit on the drive",
};
// What it says when files could not be restored intact onto the prepared drive.
const char* const kFileFailures[] = {
    "File could not be written to the drive",
    "File CRC check Failed",
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

template <size_t N>
bool ContainsAny(const std::string& text, const char* const (&parts)[N]) {
  for (const char* part : parts) {
    if (Contains(text, part)) return true;
  }
  return false;
}

struct Range {
  size_t Begin = 0;
  size_t End = 0;
};

// Where the structures of a plain (unscrambled) container lie: its headers, its stream table, every trunk
// header and the bytes of each collection stream.
struct PlainLayout {
  Range Headers{0, ContainerStreamTableOffset};
  Range StreamTable{ContainerStreamTableOffset, ContainerStreamTableOffset +
                                                    TStreamIOFileBlockHeader::Length +
                                                    ContainerStreamsMax* TStreamIOFileRecord::Length};
  std::vector<size_t> TrunkHeaders;        // TTrunkHeader::Length bytes each
  std::vector<size_t> StreamTableRecords;  // TStreamIOFileRecord::Length bytes each, records in use
  std::vector<Range> CollectionHeaders;    // the header at the start of each stream
  std::vector<Range> CatalogueBytes;       // every trunk's bytes of the streams but the frames
  std::vector<Range> FrameTrunkBytes;      // the trunks of the frames stream
};

PlainLayout LayoutOf(const ImageEditor& image) {
  PlainLayout layout;
  for (const ImageStream& stream : image.Streams()) {
    layout.StreamTableRecords.push_back(stream.RecordAt);
    for (const ImageTrunk& trunk : stream.Trunks) {
      layout.TrunkHeaders.push_back(trunk.HeaderAt);
      const Range data{trunk.DataAt, trunk.DataAt + trunk.Size};
      if (trunk.StreamAt == 0)
        layout.CollectionHeaders.push_back({data.Begin, data.Begin + CollectionHeaderSize});
      (stream.Id == kFramesStream.ID ? layout.FrameTrunkBytes : layout.CatalogueBytes).push_back(data);
    }
  }
  return layout;
}

// One way of damaging an image, chosen and placed by the random generator.
class Damager {
 public:
  explicit Damager(uint32_t seed) : random_(seed) {}

  size_t Pick(size_t below) { return std::uniform_int_distribution<size_t>(0, below - 1)(random_); }
  size_t PickIn(const Range& range) { return range.Begin + Pick(range.End - range.Begin); }
  const Range& PickRange(const std::vector<Range>& ranges) { return ranges[Pick(ranges.size())]; }

  // A few bytes inside the range get other values.
  std::string Flip(std::string image, const Range& range, std::string& what) {
    const size_t flips = 1 + Pick(4);
    for (size_t i = 0; i < flips; ++i) {
      const size_t at = PickIn(range);
      if (at < image.size()) image[at] = static_cast<char>(image[at] ^ (1 + Pick(255)));
    }
    what = "flipped " + std::to_string(flips) + " bytes in [" + std::to_string(range.Begin) + ", " +
           std::to_string(range.End) + ")";
    return image;
  }

  // A 64-bit field (at a length, count, offset or chain link) set to a value that does not belong there.
  std::string Forge(std::string image, size_t at, std::string& what) {
    const uint64_t values[] = {0,
                               ~0ull,
                               0x7FFFFFFFFFFFFFFFull,
                               0x80000000ull,
                               0xFFFFFFFFull,
                               image.size(),
                               image.size() - 17,
                               at,
                               static_cast<uint64_t>(1) << 40,
                               LeField(image, at, 8) + 1,
                               LeField(image, at, 8) - 1};
    const uint64_t value = values[Pick(std::size(values))];
    // The field's bytes that lie in the image.
    const size_t length = at < image.size() ? std::min<size_t>(8, image.size() - at) : 0;
    image.replace(std::min(at, image.size()), length, Le64Bytes(value), 0, length);
    what = "wrote " + std::to_string(value) + " at " + std::to_string(at);
    return image;
  }

  std::string Truncate(const std::string& image, std::string& what) {
    const size_t at = Pick(image.size());
    what = "cut at " + std::to_string(at);
    return image.substr(0, at);
  }

  std::string Zero(std::string image, std::string& what) {
    const size_t at = Pick(image.size());
    const size_t length = std::min(image.size() - at, 1 + Pick(4096));
    std::memset(image.data() + at, 0, length);
    what = "zeroed " + std::to_string(length) + " bytes at " + std::to_string(at);
    return image;
  }

  std::string Duplicate(std::string image, std::string& what) {
    const size_t from = Pick(image.size());
    const size_t to = Pick(image.size());
    const size_t length = std::min({image.size() - from, image.size() - to, 1 + Pick(2048)});
    std::memmove(image.data() + to, image.data() + from, length);
    what = "copied " + std::to_string(length) + " bytes from " + std::to_string(from) + " to " +
           std::to_string(to);
    return image;
  }

 private:
  std::mt19937 random_;
};

// One damaged image with what was done to it.
struct Variant {
  std::string Bytes;
  std::string What;
};

// The source drive, its images (frames of 4 KiB so that a small drive gives many trunks) and a target drive
// that holds an older volume, made once for all cases.
class DamagedImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    FatImageOptions o;
    o.FatBits = 16;
    o.VolumeBytes = 16ull << 20;
    o.PartitionOffsetSectors = 63;
    FatImageBuilder source(dir_->File("source.img"), o);
    source.MakeFolder("::/Папка");
    source.MakeFolder("::/A");
    source.MakeFolder("::/A/B");
    source.AddFile("::/Папка/data.bin", testsupport::PatternBytes(21000, 1), 1589000000);
    source.AddFile("::/copy.bin", testsupport::PatternBytes(21000, 1), 1589000000);
    source.AddFile("::/A/B/note.txt", "a note", 1589000000);
    source.AddFile("::/empty.txt", "");
    source.SetAttributes("::/A/B/note.txt", "+h +r");
    for (const bool plain : {true, false}) {
      std::vector<std::string> arguments{"backup", source.ImagePath(), Image(plain), "--frame-size", "4096"};
      if (plain) arguments.push_back("--no-encryption");
      const LimitedRunResult backup = CliRunLimited(arguments);
      ASSERT_EQ(backup.Outcome(), "exit 0") << backup.Err;
    }
    // The plain image carries no seal, as images made before images were sealed, so that its damage meets
    // the checks of the container and the collections themselves; the scrambled one keeps its seal.
    ImageEditor unsealed(Image(true));
    unsealed.StreamRemove(kSealStream.ID);
    WriteFileBytes(Image(true), unsealed.Bytes());
    o.VolumeBytes = 24ull << 20;
    FatImageBuilder target(dir_->File("target.img"), o);
    target.AddFile("::/OLD.TXT", "the drive's old content");
    targetBytes_ = new std::string(ReadFileBytes(target.ImagePath()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete targetBytes_;
  }

  static std::string Image(bool plain) { return dir_->File(plain ? "plain.qimg" : "scrambled.qimg"); }

  // Most of a restore that reaches the drive is spent waiting between its attempts to open and lock it,
  // so the variants run a few at a time, each worker with its own image and target files.
  static void CheckAll(const std::vector<Variant>& variants) {
    constexpr size_t kWorkers = 4;
    std::vector<std::string> problems(variants.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        const std::string image = dir_->File("damaged" + std::to_string(w) + ".qimg");
        const std::string target = dir_->File("target" + std::to_string(w) + ".img");
        WriteFileBytes(target, *targetBytes_);
        for (size_t i = next++; i < variants.size(); i = next++) {
          WriteFileBytes(image, variants[i].Bytes);
          problems[i] = Problems(image, target);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < variants.size(); ++i) EXPECT_EQ(problems[i], "") << variants[i].What;
  }

  // What went wrong with info, verify and restore on one damaged image; empty when nothing did.
  static std::string Problems(const std::string& image, const std::string& target) {
    std::string problems;
    const LimitedRunResult info = CliRunLimited({"info", image});
    problems += EndProblems("info", info, {0, 1, 2});
    const LimitedRunResult verify = CliRunLimited({"verify", image});
    problems += EndProblems("verify", verify, {0, 1, 2});

    const LimitedRunResult restore = CliRunLimited({"restore", image, target});
    problems += EndProblems("restore", restore, {0, 1, 2});
    const bool untouched = ReadFileBytes(target) == *targetBytes_;
    const bool refused = restore.Outcome() == "exit 2" ||
                         (restore.Outcome() == "exit 1" && ContainsAny(restore.Err, kRefusals));
    if (refused && !untouched) problems += "a refused image changed the target: " + restore.Err;
    if (!refused && restore.Outcome() == "exit 1" && !ContainsAny(restore.Err, kFileFailures)) {
      problems += "restore failed without a reason: " + restore.Err;
    }
    // Verify reads everything a restore reads and checks it as a restore does, so the two agree.
    if (restore.Outcome() == "exit 0" && verify.Outcome() != "exit 0") {
      problems += "restore succeeded on an image that verify faults: " + verify.Err;
    }
    if (!refused && restore.Outcome() == "exit 1" && verify.Outcome() == "exit 0") {
      problems += "verify passed an image whose files do not restore: " + restore.Err;
    }
    if (!untouched) {
      problems += VolumeProblems(target);
      WriteFileBytes(target, *targetBytes_);
    }
    return problems;
  }

  static std::string EndProblems(const char* command, const LimitedRunResult& run,
                                 std::initializer_list<int> allowed) {
    const std::string prefix = std::string(command) + " ";
    if (!run.Clean() || std::find(allowed.begin(), allowed.end(), run.ExitCode) == allowed.end()) {
      return prefix + run.Outcome() + ": " + run.Err + "\n";
    }
    if (run.ExitCode != 0 && run.Err.empty()) return prefix + "failed without a message\n";
    if (Contains(run.Err, "unexpected problem"))
      return prefix + "met an unexpected exception: " + run.Err + "\n";
    return "";
  }

  // A target that the restore wrote must hold a volume that fsck.fat finds clean.
  static std::string VolumeProblems(const std::string& target) {
    std::string report;
    const uint64_t bytes = std::filesystem::file_size(target) - kPartitionOffset;
    if (testsupport::FsckVolume(target, kPartitionOffset, bytes, &report) == 0) return "";
    return "the restored volume is not clean: " + report;
  }

  static TempDir* dir_;
  static std::string* targetBytes_;
};

TempDir* DamagedImageTest::dir_ = nullptr;
std::string* DamagedImageTest::targetBytes_ = nullptr;

TEST_F(DamagedImageTest, GoodImagesRestoreCleanly) {
  for (const bool plain : {true, false}) {
    const std::string target = dir_->File("good-target.img");
    WriteFileBytes(target, *targetBytes_);
    const LimitedRunResult restore = CliRunLimited({"restore", Image(plain), target});
    EXPECT_EQ(restore.Outcome(), "exit 0") << restore.Err;
    EXPECT_EQ(VolumeProblems(target), "");
  }
}

TEST_F(DamagedImageTest, PlainImageDamagedAtItsStructures) {
  const ImageEditor image(Image(true));
  const std::string& good = image.Bytes();
  const PlainLayout layout = LayoutOf(image);
  // The four collections and the short names.
  ASSERT_EQ(layout.StreamTableRecords.size(), 5u);
  ASSERT_GT(layout.TrunkHeaders.size(), 8u);
  std::vector<Variant> variants;
  for (uint32_t seed = 1; seed <= 160; ++seed) {
    Damager damage(seed);
    Variant v;
    switch (seed % 10) {
      case 0:
        v.Bytes = damage.Flip(good, layout.Headers, v.What);
        break;
      case 1:
        v.Bytes = damage.Flip(good, layout.StreamTable, v.What);
        break;
      case 2: {
        const size_t record = layout.StreamTableRecords[damage.Pick(layout.StreamTableRecords.size())];
        v.Bytes = damage.Forge(good, record + (damage.Pick(2) == 0 ? 4 : 12), v.What);
        break;
      }
      case 3: {
        const size_t trunk = layout.TrunkHeaders[damage.Pick(layout.TrunkHeaders.size())];
        v.Bytes = damage.Pick(3) == 0 ? damage.Flip(good, {trunk, trunk + 1}, v.What)
                                      : damage.Forge(good, trunk + (damage.Pick(2) == 0 ? 1 : 9), v.What);
        break;
      }
      case 4:
        v.Bytes = damage.Flip(good, damage.PickRange(layout.CollectionHeaders), v.What);
        break;
      case 5:
        v.Bytes = damage.Flip(good, damage.PickRange(layout.CatalogueBytes), v.What);
        break;
      case 6:
        v.Bytes = damage.Forge(good, damage.PickIn(damage.PickRange(layout.CatalogueBytes)), v.What);
        break;
      case 7:
        v.Bytes = damage.Flip(good, damage.PickRange(layout.FrameTrunkBytes), v.What);
        break;
      case 8:
        v.Bytes = damage.Truncate(good, v.What);
        break;
      default:
        v.Bytes = damage.Pick(2) == 0 ? damage.Zero(good, v.What) : damage.Duplicate(good, v.What);
        break;
    }
    v.What = "plain image, seed " + std::to_string(seed) + ": " + v.What;
    variants.push_back(std::move(v));
  }
  CheckAll(variants);
}

TEST_F(DamagedImageTest, ScrambledImageDamagedAnywhere) {
  const std::string good = ReadFileBytes(Image(false));
  const Range whole{0, good.size()};
  const Range front{0, PlainLayout().StreamTable.End};
  std::vector<Variant> variants;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    Damager damage(seed * 7919);
    Variant v;
    switch (seed % 5) {
      case 0:
        v.Bytes = damage.Flip(good, front, v.What);
        break;
      case 1:
      case 2:
        v.Bytes = damage.Flip(good, whole, v.What);
        break;
      case 3:
        v.Bytes = damage.Truncate(good, v.What);
        break;
      default:
        v.Bytes = damage.Pick(2) == 0 ? damage.Zero(good, v.What) : damage.Duplicate(good, v.What);
        break;
    }
    v.What = "scrambled image, seed " + std::to_string(seed) + ": " + v.What;
    variants.push_back(std::move(v));
  }
  CheckAll(variants);
}

}  // namespace

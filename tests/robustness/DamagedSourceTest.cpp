// Backups of damaged source drives: FAT16 and FAT32 volumes made by mkfs.fat and mtools, then damaged in
// their partition entry, boot sector, file allocation tables and folders. Every backup ends by itself with
// a status of 0, 1 or 2 and says why it failed; an image that a backup reports as made is sound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/LimitedRun.h"
#include "support/FatImageBuilder.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

using robustness::CliRunLimited;
using robustness::LimitedRunResult;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::LeField;
using testsupport::PatternBytes;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

constexpr size_t kVolumeOffset = 63 * 512;

// A few bytes of a drive changed: the drives are large and sparse, so each damaged one is the good drive
// with its patch laid over it.
struct Patch {
  std::map<size_t, char> Bytes;
  std::string What;

  void Byte(size_t at, uint32_t value) { Bytes[at] = static_cast<char>(value); }
  void Field(size_t at, int length, uint32_t value) {
    for (int i = 0; i < length; ++i) Byte(at + i, value >> (8 * i));
  }
};

void PatchWrite(const std::string& path, const std::map<size_t, char>& bytes) {
  for (const auto& [at, value] : bytes) testsupport::WriteRange(path, at, std::string(1, value));
}

// Where the parts of the volume lie in the disk image, from the boot sector that mkfs.fat wrote.
struct VolumeLayout {
  int FatBits = 16;
  size_t FatStart = 0;  // the first table
  size_t FatBytes = 0;
  size_t FatCount = 0;
  size_t RootStart = 0;  // FAT16's fixed root folder, FAT32's first root cluster
  size_t DataStart = 0;  // cluster 2
  size_t ClusterBytes = 0;
  uint32_t UsedClusters = 0;  // clusters 2 up to this one hold the files mtools wrote

  size_t ClusterAt(uint32_t cluster) const { return DataStart + (cluster - 2) * ClusterBytes; }
};

VolumeLayout LayoutOf(const std::string& disk, int fatBits, uint32_t usedClusters) {
  const size_t v = kVolumeOffset;
  VolumeLayout l;
  l.FatBits = fatBits;
  const size_t sector = LeField(disk, v + 11, 2);
  l.ClusterBytes = sector * static_cast<uint8_t>(disk[v + 13]);
  l.FatStart = v + LeField(disk, v + 14, 2) * sector;
  l.FatCount = static_cast<uint8_t>(disk[v + 16]);
  const size_t rootEntries = LeField(disk, v + 17, 2);
  l.FatBytes = (fatBits == 16 ? LeField(disk, v + 22, 2) : LeField(disk, v + 36, 4)) * sector;
  const size_t afterFats = l.FatStart + l.FatCount * l.FatBytes;
  l.DataStart = afterFats + rootEntries * 32;
  l.RootStart = fatBits == 16 ? afterFats : l.ClusterAt(static_cast<uint32_t>(LeField(disk, v + 44, 4)));
  l.UsedClusters = usedClusters;
  return l;
}

// The highest cluster in use: the last non-free entry of the first table.
uint32_t LastUsedCluster(const std::string& disk, const VolumeLayout& l) {
  const size_t entry = l.FatBits / 8;
  uint32_t last = 2;
  for (uint32_t c = 2; (c + 1) * entry <= l.FatBytes && c < 200000; ++c) {
    if (LeField(disk, l.FatStart + c * entry, static_cast<int>(entry)) != 0) last = c;
  }
  return last;
}

class DamagedSourceTest : public ::testing::TestWithParam<int> {
 protected:
  // A drive with nested folders, a folder of many entries, a long chain, names in Cyrillic, an empty file.
  std::string GoodSource(int fatBits) {
    FatImageOptions o;
    o.FatBits = fatBits;
    o.VolumeBytes = fatBits == 16 ? 16ull << 20 : 40ull << 20;
    o.SectorsPerCluster = 1;
    o.PartitionOffsetSectors = kVolumeOffset / 512;
    FatImageBuilder source(dir_.File("good.img"), o);
    source.MakeFolder("::/A");
    source.MakeFolder("::/A/B");
    source.MakeFolder("::/Много файлов");
    std::map<std::string, std::string> many;
    for (int i = 0; i < 40; ++i)
      many.emplace("file number " + std::to_string(i) + ".txt", PatternBytes(i * 37, i));
    source.AddFiles("::/Много файлов", many);
    source.AddFile("::/A/B/chain.bin", PatternBytes(30000, 99));
    source.AddFile("::/Файл.txt", "text");
    source.AddFile("::/EMPTY.TXT", "");
    return source.ImagePath();
  }

  // Backs up every damaged drive a few at a time; what went wrong is collected per drive.
  void CheckAll(const std::string& good, const std::vector<Patch>& variants) {
    constexpr size_t kWorkers = 3;
    std::vector<std::string> problems(variants.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        const std::string disk = dir_.File("damaged" + std::to_string(w) + ".img");
        const std::string image = dir_.File("image" + std::to_string(w) + ".qimg");
        testsupport::RunCommand("cp --sparse=always " + ShellQuote(good) + " " + ShellQuote(disk));
        const std::string goodBytes = ReadFileBytes(good);
        for (size_t i = next++; i < variants.size(); i = next++) {
          PatchWrite(disk, variants[i].Bytes);
          std::remove(image.c_str());
          problems[i] = Problems(disk, image);
          std::map<size_t, char> undo;
          for (const auto& [at, value] : variants[i].Bytes) undo[at] = goodBytes[at];
          PatchWrite(disk, undo);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < variants.size(); ++i) EXPECT_EQ(problems[i], "") << variants[i].What;
  }

  static std::string Problems(const std::string& disk, const std::string& image) {
    const LimitedRunResult backup = CliRunLimited({"backup", disk, image});
    if (!backup.Clean() || backup.ExitCode > 2) return "backup " + backup.Outcome() + ": " + backup.Err;
    if (backup.ExitCode != 0) {
      // A damaged volume is an error the user is told of, with a message that names the damage.
      if (backup.Err.empty()) return "backup failed without a message";
      if (backup.Err.find("std::") != std::string::npos) return "backup failed obscurely: " + backup.Err;
      if (backup.Err.find("unexpected problem") != std::string::npos)
        return "a damaged drive met as an unexpected problem: " + backup.Err;
      // An image that misses what could not be read would pass for a complete one.
      if (std::filesystem::exists(image)) return "a failed backup left its image behind";
      return "";
    }
    const LimitedRunResult verify = CliRunLimited({"verify", image});
    if (verify.Outcome() != "exit 0")
      return "the image of a backup that succeeded does not verify: " + verify.Err;
    return "";
  }

  TempDir dir_;
};

TEST_P(DamagedSourceTest, BackupEndsCleanly) {
  const int fatBits = GetParam();
  const std::string goodPath = GoodSource(fatBits);
  const std::string good = ReadFileBytes(goodPath);
  VolumeLayout l = LayoutOf(good, fatBits, 0);
  l.UsedClusters = LastUsedCluster(good, l);
  ASSERT_GT(l.UsedClusters, 60u);
  const size_t entry = fatBits / 8;
  const uint32_t endOfChain = fatBits == 16 ? 0xFFFF : 0x0FFFFFFF;
  const uint32_t bad = fatBits == 16 ? 0xFFF7 : 0x0FFFFFF7;

  std::vector<Patch> variants;
  variants.push_back({{}, "the drive as made"});
  std::mt19937 random(static_cast<uint32_t>(fatBits));
  const auto pick = [&](size_t below) { return std::uniform_int_distribution<size_t>(0, below - 1)(random); };
  const auto pickFolderEntry = [&]() -> size_t {
    // An entry of the root folder or of the folder of many entries (its clusters follow the root's).
    const size_t folder = pick(2) == 0 ? l.RootStart : l.ClusterAt(3 + static_cast<uint32_t>(pick(4)));
    return folder + 32 * pick(16);
  };
  for (uint32_t seed = 0; seed < 90; ++seed) {
    Patch d;
    std::string& what = d.What;
    switch (seed % 9) {
      case 0: {  // partition entry
        const size_t at = 446 + pick(16);
        d.Byte(at, random());
        what = "partition entry byte " + std::to_string(at - 446);
        break;
      }
      case 1: {  // a field of the boot sector's parameter block
        static const std::pair<size_t, int> fields[] = {{11, 2}, {13, 1}, {14, 2}, {16, 1},
                                                        {17, 2}, {19, 2}, {22, 2}, {32, 4},
                                                        {36, 4}, {44, 4}, {48, 2}, {510, 2}};
        const auto [offset, length] = fields[pick(std::size(fields))];
        const uint32_t values[] = {0, 1, 0xFFFFFFFF, 0x80, static_cast<uint32_t>(random())};
        const uint32_t value = values[pick(std::size(values))];
        d.Field(kVolumeOffset + offset, length, value);
        what = "boot sector field at " + std::to_string(offset) + " set to " + std::to_string(value);
        break;
      }
      case 2: {  // random bytes of the boot sector
        for (int i = 0; i < 3; ++i) d.Byte(kVolumeOffset + pick(512), random());
        what = "three boot sector bytes";
        break;
      }
      case 3:
      case 4: {  // an entry of the first table: a loop, a link out of range, free, bad, end of chain
        const uint32_t cluster = 2 + static_cast<uint32_t>(pick(l.UsedClusters - 1));
        const uint32_t values[] = {cluster,
                                   cluster - 1,
                                   0,
                                   1,
                                   bad,
                                   endOfChain,
                                   l.UsedClusters + 5,
                                   static_cast<uint32_t>(l.FatBytes / entry + 10),
                                   0x0FFFFFF0};
        const uint32_t value = values[pick(std::size(values))];
        d.Field(l.FatStart + cluster * entry, static_cast<int>(entry), value);
        what = "cluster " + std::to_string(cluster) + " links to " + std::to_string(value);
        break;
      }
      case 5:
      case 6: {  // a field of a folder entry: attributes, first cluster, size
        static const std::pair<size_t, int> fields[] = {{11, 1}, {20, 2}, {26, 2}, {28, 4}, {0, 1}, {13, 1}};
        const auto [offset, length] = fields[pick(std::size(fields))];
        const size_t at = pickFolderEntry();
        const uint32_t values[] = {
            0, 1, 0xFFFFFFFF, 0x10, static_cast<uint32_t>(random()), l.UsedClusters + 1};
        const uint32_t value = values[pick(std::size(values))];
        d.Field(at + offset, length, value);
        what = "folder entry at " + std::to_string(at) + " field " + std::to_string(offset) + " set to " +
               std::to_string(value);
        break;
      }
      case 7: {  // random bytes in the folders
        for (int i = 0; i < 4; ++i) d.Byte(pickFolderEntry() + pick(32), random());
        what = "four folder bytes";
        break;
      }
      default: {  // random bytes anywhere in the tables and the first clusters
        const size_t end = l.ClusterAt(l.UsedClusters + 1);
        for (int i = 0; i < 6; ++i) d.Byte(l.FatStart + pick(end - l.FatStart), random());
        what = "six bytes in the tables and clusters";
        break;
      }
    }
    what = "FAT" + std::to_string(fatBits) + ", case " + std::to_string(seed) + ": " + what;
    variants.push_back(std::move(d));
  }
  CheckAll(goodPath, variants);
}

INSTANTIATE_TEST_SUITE_P(Fat, DamagedSourceTest, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& test) {
                           return "FAT" + std::to_string(test.param);
                         });

}  // namespace

// Mounts the input as a FAT16 or FAT32 volume with the driver that reads source drives, walks every folder,
// reads every file to its end and asks for its sectors and for the free space, then dismounts.
//
// A FAT32 volume has at least 65,525 clusters, far too many bytes for an input, so the input holds only
// the sectors that are not zero: blocks of a 32-bit little-endian sector number followed by the sector's
// 512 bytes, laid into a 64 MiB disk held in memory whose other sectors read as zeros (a cut block at the
// end is ignored).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/BlockDevice.h"
#include "platform/FileApiHeaders.h"
#include "platform/fat/FatDisk.h"
#include "platform/fat/FatFileSystem.h"

namespace {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kDiskSize = 64ull << 20;
constexpr size_t kBlockSize = 4 + kSectorSize;
// Bounds of one run, so that a volume whose folders all name one another (a tree of exponential size
// without a loop) or whose files share one long chain ends in time; neither is a fault of the driver.
constexpr size_t kEntriesMax = 2048;
constexpr uint64_t kReadBytesMax = 8ull << 20;

using Sector = std::vector<uint8_t>;

// The disk of the input: the sectors it names, zeros elsewhere; writes are kept like the named sectors.
class SectorsDevice : public platform::BlockDevice {
 public:
  SectorsDevice(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + kBlockSize <= size; at += kBlockSize) {
      uint32_t sector = 0;
      for (int i = 3; i >= 0; --i) sector = (sector << 8) | data[at + i];
      if (sector < kDiskSize / kSectorSize) sectors_[sector].assign(data + at + 4, data + at + kBlockSize);
    }
  }

  int ReadAt(uint64_t offset, void* buffer, size_t size, size_t& done) override {
    done = offset >= kDiskSize ? 0 : static_cast<size_t>(std::min<uint64_t>(size, kDiskSize - offset));
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memset(bytes, 0, done);
    const uint64_t end = offset + done;
    for (auto it = sectors_.lower_bound(offset / kSectorSize);
         it != sectors_.end() && it->first * kSectorSize < end; ++it) {
      Copy(it->first * kSectorSize, it->second.data(), kSectorSize, offset, bytes, done);
    }
    return 0;
  }

  int WriteAt(uint64_t offset, const void* buffer, size_t size, size_t& done) override {
    done = offset >= kDiskSize ? 0 : static_cast<size_t>(std::min<uint64_t>(size, kDiskSize - offset));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint64_t sector = offset / kSectorSize; sector * kSectorSize < offset + done; ++sector) {
      Sector& stored = sectors_[sector];
      stored.resize(kSectorSize);
      Copy(offset, bytes, done, sector * kSectorSize, stored.data(), kSectorSize);
    }
    return 0;
  }

  int Flush() override { return 0; }
  int Size(uint64_t& bytes) override {
    bytes = kDiskSize;
    return 0;
  }
  int Control(unsigned long, void*) override { return ENOTTY; }

 private:
  // Copies the bytes that a run at from on the disk and a run at to have in common.
  static void Copy(uint64_t from, const uint8_t* source, size_t sourceSize, uint64_t to, uint8_t* target,
                   size_t targetSize) {
    const uint64_t begin = std::max(from, to);
    const uint64_t end = std::min(from + sourceSize, to + targetSize);
    if (begin < end) std::memcpy(target + (begin - to), source + (begin - from), end - begin);
  }

  std::map<uint64_t, Sector> sectors_;
};

struct Walk {
  platform::FatFileSystem& Volume;
  size_t Entries = 0;
  uint64_t BytesRead = 0;

  void FileRead(const std::string& path) {
    std::unique_ptr<platform::FileHandle> file = Volume.OpenFile(path, platform::FileAccess::Read, false);
    std::vector<uint8_t> buffer(65536);
    const uint64_t size = file->Size();
    for (uint64_t at = 0; at < size && BytesRead < kReadBytesMax; at += buffer.size()) {
      const size_t got = file->ReadAt(at, buffer.data(), buffer.size());
      BytesRead += got;
      if (got < buffer.size()) break;
    }
    file->Close();
    Volume.FileSectors(path);
  }

  void Folder(const std::string& folder) {
    std::vector<platform::FindData> entries;
    if (!Volume.ListFolder(folder, entries)) return;
    for (const platform::FindData& entry : entries) {
      if (entry.Name == "." || entry.Name == ".." || ++Entries > kEntriesMax) continue;
      const std::string path = folder + entry.Name;
      // A damaged file or folder ends only itself, as in a backup.
      fuzzinput::Run([&] {
        if ((entry.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
          Folder(path + "\\");
        } else {
          FileRead(path);
        }
      });
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Run([&] {
    auto device = std::make_shared<SectorsDevice>(data, size);
    auto volume = std::make_shared<platform::FatFileSystem>(
        std::make_unique<platform::FatDisk>(device, device, true, "fuzz.img", 0, kDiskSize));
    Walk walk{*volume};
    walk.Folder("E:\\");
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    volume->FreeSpace("E:\\", freeBytes, totalBytes);
    volume->Dismount();
  });
  return 0;
}

// Mounts the input as a FAT16 or FAT32 volume with the driver that reads source drives, walks every folder,
// reads every file to its end and asks for its sectors and for the free space, then dismounts.
//
// A FAT32 volume has at least 65,525 clusters, far too many bytes for an input, so the input holds only
// the sectors that are not zero: blocks of a 32-bit little-endian sector number followed by the sector's
// 512 bytes, written into a sparse 64 MiB region (a cut block at the end is ignored).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/FileApiHeaders.h"
#include "platform/fat/FatFileSystem.h"

namespace {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kRegionSize = 64ull << 20;
constexpr size_t kBlockSize = 4 + kSectorSize;
// Bounds of one run, so that a volume whose folders all name one another (a tree of exponential size
// without a loop) or whose files share one long chain ends in time; neither is a fault of the driver.
constexpr size_t kEntriesMax = 2048;
constexpr uint64_t kReadBytesMax = 8ull << 20;

std::string VolumeWrite(const uint8_t* data, size_t size) {
  const std::string path = fuzzinput::FileWrite("volume.img", nullptr, 0);
  const int fd = open(path.c_str(), O_WRONLY);
  bool written = fd >= 0 && ftruncate(fd, static_cast<off_t>(kRegionSize)) == 0;
  for (size_t at = 0; written && at + kBlockSize <= size; at += kBlockSize) {
    uint32_t sector = 0;
    for (int i = 3; i >= 0; --i) sector = (sector << 8) | data[at + i];
    if (sector >= kRegionSize / kSectorSize) continue;
    written = pwrite(fd, data + at + 4, kSectorSize, static_cast<off_t>(sector * kSectorSize)) ==
              static_cast<ssize_t>(kSectorSize);
  }
  if (fd >= 0) close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return path;
}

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
  const std::string path = VolumeWrite(data, size);
  fuzzinput::Run([&] {
    auto volume = std::make_shared<platform::FatFileSystem>("E:", path, 0, kRegionSize);
    Walk walk{*volume};
    walk.Folder("E:\\");
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    volume->FreeSpace("E:\\", freeBytes, totalBytes);
    volume->Dismount();
  });
  return 0;
}

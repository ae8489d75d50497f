// An open file on a FAT volume. Data moves in runs of adjacent clusters, so a large read or write is one
// call to the disk; the FAT and then the directory entry (size, first cluster, last write time, archive
// bit) are written when the file is closed or flushed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FileHandle.h"

namespace platform {

class FatFileSystem;
class FatDirectory;
struct FatDirEntry;

class FatFileHandle : public FileHandle {
 public:
  // created: the entry is new and not yet on disk.
  FatFileHandle(std::shared_ptr<FatFileSystem> volume, FatDirectory& folder, const FatDirEntry& entry,
                bool created);

  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  void WriteAt(uint64_t offset, const void* buffer, size_t count) override;
  uint64_t Size() override;
  void SetSize(uint64_t size) override;
  void Flush() override;
  void Close() override;
  std::string Identity() override;

 private:
  FatDirEntry& Entry();
  void CheckSize(uint64_t size);
  // Gives the file enough clusters for size bytes.
  void Reserve(uint64_t size);
  void WriteZeros(uint64_t from, uint64_t to);
  // Reads into readInto, or writes writeFrom, bytes that lie inside the file's clusters.
  void Transfer(uint64_t offset, size_t count, uint8_t* readInto, const uint8_t* writeFrom);
  void StoreEntry();

  std::shared_ptr<FatFileSystem> volume_;
  FatDirectory* folder_;
  uint32_t slot_;
  std::shared_ptr<std::vector<uint32_t>> chain_;
  bool modified_ = false;
};

}  // namespace platform

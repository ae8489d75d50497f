// The file allocation table of a volume: entries cached in chunks; WriteChanges() writes the changed
// sectors to each FAT copy, so that the copies stay equal. The FSInfo sector (free count and next free
// cluster, hints only) is written by Flush(). Chains are followed with
// checks: a chain that leaves the volume, reaches a free or bad cluster, or runs longer than the volume
// has clusters (a loop) raises EVolumeDamaged.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/fat/FatGeometry.h"

namespace platform {

class FatDisk;

class FatTable {
 public:
  FatTable(FatDisk& disk, const FatGeometry& geometry);

  // The clusters of the chain that starts at first (none for 0).
  std::vector<uint32_t> Chain(uint32_t first);
  // Allocates count clusters, linked into one chain after `after` (0: a new chain), preferring the
  // clusters right behind `after`, then one free run long enough, then whatever is free. Raises
  // EWriteError "disk full" (and allocates nothing) when fewer are free.
  std::vector<uint32_t> Allocate(uint32_t count, uint32_t after);
  // Frees the chain that starts at first.
  void Free(uint32_t first);
  // Ends the chain at cluster (the rest must have been freed).
  void SetEnd(uint32_t cluster);
  uint32_t FreeClusters();

  void WriteChanges();
  void Flush();

 private:
  static constexpr uint32_t kChunkBytes = 65536;
  // Changed bytes of a chunk lie in [DirtyBegin, DirtyEnd); only their sectors are written.
  struct Chunk {
    std::vector<uint8_t> Bytes;
    size_t DirtyBegin = 0;
    size_t DirtyEnd = 0;
  };

  uint32_t Get(uint32_t cluster);
  void Set(uint32_t cluster, uint32_t value);
  Chunk& ChunkOf(uint64_t byteOffset);
  bool IsEnd(uint32_t value) const;
  // The mark a FAT puts on a cluster that the medium cannot hold.
  bool IsBad(uint32_t value) const;
  uint32_t EndMark() const;
  // Counts the free clusters once, so that the count stays exact as clusters are taken and given back.
  void CountFree();
  // Takes the free clusters from start on while they last, up to count.
  void TakeRun(uint32_t start, uint32_t count, std::vector<uint32_t>& taken);
  void WriteFsInfo();

  FatDisk& disk_;
  FatGeometry geometry_;
  uint32_t entryBytes_;
  std::map<uint64_t, Chunk> chunks_;
  // The chunk used last: runs of entries lie in one chunk. Chunks are never dropped.
  uint64_t lastStart_ = UINT64_MAX;
  Chunk* lastChunk_ = nullptr;
  bool freeCounted_ = false;
  uint32_t freeClusters_ = 0;
  uint32_t nextFree_ = 2;
  bool fsInfoDirty_ = false;
  // The FSInfo sector as read once; empty when the volume has none or it is not valid.
  std::vector<uint8_t> fsInfo_;
  bool fsInfoRead_ = false;
};

}  // namespace platform

/*
 * Keeps a volume's file allocation table in memory as 64 KiB chunks. Each chunk is read from the
 * first FAT copy on first use and remembers the byte range changed since it was last written. Get
 * and Set go through ChunkOf to reach single entries, and Chain, Allocate and Free are built on
 * them. Allocate and Free keep a free-cluster count and a next-free hint, which CountFree fills
 * with one scan before their first use. WriteChanges puts the changed sectors into every FAT copy,
 * and Flush then stores the count and hint in the FSInfo sector if they changed.
 */
#include "platform/fat/FatTable.h"

#include <algorithm>

#include "platform/FileApiHeaders.h"
#include "platform/LittleEndian.h"
#include "platform/fat/FatDisk.h"

namespace platform {
namespace {

// The three signatures an FSInfo sector carries, at bytes 0, 484 and 508; all three must match
// before the sector is written.
constexpr uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr uint32_t kFsInfoStructSignature = 0x61417272;
constexpr uint32_t kFsInfoTrailSignature = 0xAA550000;

}  // namespace

// FAT16 entries are 2 bytes and all others are 4, which sets every entry's byte offset (cluster ×
// entryBytes_).
FatTable::FatTable(FatDisk& disk, const FatGeometry& geometry)
    : disk_(disk), geometry_(geometry), entryBytes_(geometry.Type == FatType::Fat16 ? 2 : 4) {}

// Rounds the offset down to its chunk, so byte 70000 falls in the chunk at 65536. The last chunk
// is shorter when the table does not fill it. std::map never moves its nodes and no chunk is ever
// erased, so the cached lastChunk_ pointer stays valid.
FatTable::Chunk& FatTable::ChunkOf(uint64_t byteOffset) {
  const uint64_t start = byteOffset - byteOffset % kChunkBytes;
  if (start == lastStart_) return *lastChunk_;
  auto found = chunks_.find(start);
  if (found == chunks_.end()) {
    Chunk chunk;
    chunk.Bytes.resize(static_cast<size_t>(std::min<uint64_t>(kChunkBytes, geometry_.FatBytes() - start)));
    disk_.Read(geometry_.FatOffset(0) + start, chunk.Bytes.data(), chunk.Bytes.size());
    found = chunks_.emplace(start, std::move(chunk)).first;
  }
  lastStart_ = start;
  lastChunk_ = &found->second;
  return found->second;
}

// On FAT32, cluster 20000 lies at byte 80000, which is byte 14464 of the chunk at 65536. Only the
// low 28 bits of a 4-byte entry count.
uint32_t FatTable::Get(uint32_t cluster) {
  const uint64_t offset = static_cast<uint64_t>(cluster) * entryBytes_;
  const uint8_t* p = ChunkOf(offset).Bytes.data() + offset % kChunkBytes;
  if (entryBytes_ == 2) return Le16(p);
  return Le32(p) & 0x0FFFFFFF;
}

void FatTable::Set(uint32_t cluster, uint32_t value) {
  const uint64_t offset = static_cast<uint64_t>(cluster) * entryBytes_;
  Chunk& chunk = ChunkOf(offset);
  const size_t within = offset % kChunkBytes;
  uint8_t* p = chunk.Bytes.data() + within;
  // A DirtyEnd of 0 means the chunk is clean. Any set range ends at least entryBytes_ past its
  // start, so a real range can never end at 0. Further writes only widen the range.
  if (chunk.DirtyEnd == 0) {
    chunk.DirtyBegin = within;
    chunk.DirtyEnd = within + entryBytes_;
  } else {
    chunk.DirtyBegin = std::min<size_t>(chunk.DirtyBegin, within);
    chunk.DirtyEnd = std::max<size_t>(chunk.DirtyEnd, within + entryBytes_);
  }
  if (entryBytes_ == 2) {
    PutLe16(p, static_cast<uint16_t>(value));
  } else {
    // The top four bits are reserved and keep what they hold.
    PutLe32(p, (Le32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
  }
}

// Every value from the top eight of the entry range down marks the end of a chain, and EndMark
// writes the highest one.
bool FatTable::IsEnd(uint32_t value) const { return value >= (entryBytes_ == 2 ? 0xFFF8u : 0x0FFFFFF8u); }

bool FatTable::IsBad(uint32_t value) const { return value == (entryBytes_ == 2 ? 0xFFF7u : 0x0FFFFFF7u); }

uint32_t FatTable::EndMark() const { return entryBytes_ == 2 ? 0xFFFFu : 0x0FFFFFFFu; }

// Every link is checked before the next one is read. The bad mark comes first because it is larger
// than any cluster and would otherwise be reported as leaving the volume.
std::vector<uint32_t> FatTable::Chain(uint32_t first) {
  std::vector<uint32_t> chain;
  if (first == 0) return chain;
  const auto damaged = [&](const std::string& reason) {
    return EVolumeDamaged("The volume on " + disk_.DiskPath() + " is damaged: the cluster chain from " +
                          std::to_string(first) + " " + reason);
  };
  uint32_t cluster = first;
  while (true) {
    if (IsBad(cluster)) throw damaged("reaches a bad-cluster mark");
    if (cluster < 2 || cluster > geometry_.MaxCluster()) {
      throw damaged(cluster == 0 ? "reaches a free cluster"
                                 : "leaves the volume (cluster " + std::to_string(cluster) + ")");
    }
    // A chain that is still going after as many clusters as the volume has must be visiting one of
    // them again.
    if (chain.size() >= geometry_.ClusterCount) throw damaged("loops");
    chain.push_back(cluster);
    const uint32_t next = Get(cluster);
    if (IsEnd(next)) return chain;
    cluster = next;
  }
}

// Scans every entry once, and later changes adjust the count. When no cluster is free, the hint
// falls back to 2.
void FatTable::CountFree() {
  if (freeCounted_) return;
  uint32_t count = 0;
  uint32_t lowest = 0;
  for (uint32_t cluster = 2; cluster <= geometry_.MaxCluster(); ++cluster) {
    if (Get(cluster) != 0) continue;
    ++count;
    if (lowest == 0) lowest = cluster;
  }
  freeClusters_ = count;
  nextFree_ = lowest != 0 ? lowest : 2;
  freeCounted_ = true;
}

uint32_t FatTable::FreeClusters() {
  CountFree();
  return freeClusters_;
}

// Each cluster is marked as a chain end at once, so later searches in the same Allocate call see
// it as used. It stops at the first used cluster or at the end of the volume.
void FatTable::TakeRun(uint32_t start, uint32_t count, std::vector<uint32_t>& taken) {
  for (uint32_t cluster = start; taken.size() < count && cluster >= 2 && cluster <= geometry_.MaxCluster();
       ++cluster) {
    if (Get(cluster) != 0) return;
    Set(cluster, EndMark());
    taken.push_back(cluster);
  }
}

std::vector<uint32_t> FatTable::Allocate(uint32_t count, uint32_t after) {
  std::vector<uint32_t> taken;
  if (count == 0) return taken;
  CountFree();
  if (freeClusters_ < count) {
    throw EWriteError("The volume on " + disk_.DiskPath() + " is full (disk full): " + std::to_string(count) +
                      " clusters needed, " + std::to_string(freeClusters_) + " free");
  }
  taken.reserve(count);
  // The first try extends the existing chain in place, beginning just behind `after`.
  if (after != 0) TakeRun(after + 1, count, taken);

  // One free run long enough for the rest, searched from the hint on and then from the start.
  const uint32_t maxCluster = geometry_.MaxCluster();
  const uint32_t need = count - static_cast<uint32_t>(taken.size());
  uint32_t runStart = 0;
  uint32_t runLength = 0;
  for (uint32_t step = 0; need > 0 && step < geometry_.ClusterCount; ++step) {
    // The search starts at nextFree_ and wraps after ClusterCount steps. With ClusterCount 100 and
    // nextFree_ 95, step 0 is cluster 95 and step 7 is cluster 2. The run length resets on the
    // wrap, because a run cannot continue from the last cluster to cluster 2.
    const uint32_t cluster = 2 + (nextFree_ - 2 + step) % geometry_.ClusterCount;
    if (cluster == 2) runLength = 0;
    if (Get(cluster) != 0) {
      runLength = 0;
      continue;
    }
    if (runLength++ == 0) runStart = cluster;
    if (runLength == need) {
      TakeRun(runStart, count, taken);
      break;
    }
  }
  // Otherwise whatever is free, in order.
  for (uint32_t cluster = 2; taken.size() < count && cluster <= maxCluster; ++cluster) {
    if (Get(cluster) == 0) TakeRun(cluster, count, taken);
  }

  // Links `after` (if any) to the first new cluster and each new cluster to the next one. The last
  // cluster keeps the end mark that TakeRun gave it.
  for (size_t i = 0; i < taken.size(); ++i) {
    const uint32_t previous = i == 0 ? after : taken[i - 1];
    if (previous != 0) Set(previous, taken[i]);
  }
  freeClusters_ -= count;
  nextFree_ = taken.back() + 1 > maxCluster ? 2 : taken.back() + 1;
  fsInfoDirty_ = true;
  return taken;
}

// CountFree runs first, so the count it returns is not overwritten by a first scan later. Chain
// checks the whole chain before any entry is cleared, so a damaged chain throws with nothing
// freed.
void FatTable::Free(uint32_t first) {
  CountFree();
  const std::vector<uint32_t> chain = Chain(first);
  for (uint32_t cluster : chain) Set(cluster, 0);
  freeClusters_ += static_cast<uint32_t>(chain.size());
  fsInfoDirty_ = true;
}

void FatTable::SetEnd(uint32_t cluster) { Set(cluster, EndMark()); }

void FatTable::WriteChanges() {
  const size_t sector = geometry_.BytesPerSector;
  for (auto& [start, chunk] : chunks_) {
    if (chunk.DirtyEnd == 0) continue;
    // The dirty range is widened to whole sectors and capped at the chunk's size. With 512-byte
    // sectors, bytes 1000 to 1004 become 512 to 1024, and the same bytes go to the same offset in
    // each copy.
    const size_t begin = chunk.DirtyBegin / sector * sector;
    const size_t end = std::min((chunk.DirtyEnd + sector - 1) / sector * sector, chunk.Bytes.size());
    for (uint32_t copy = 0; copy < geometry_.FatCount; ++copy) {
      disk_.Write(geometry_.FatOffset(copy) + start + begin, chunk.Bytes.data() + begin, end - begin);
    }
    chunk.DirtyBegin = chunk.DirtyEnd = 0;
  }
}

// The FAT is written before FSInfo, so the hints never describe entries that are not yet on disk.
void FatTable::Flush() {
  WriteChanges();
  if (fsInfoDirty_) WriteFsInfo();
}

void FatTable::WriteFsInfo() {
  // Cleared even when nothing is written: volumes that are not FAT32, or that have no FSInfo
  // sector, have nowhere to put the hints.
  fsInfoDirty_ = false;
  if (geometry_.Type != FatType::Fat32 || geometry_.FsInfoSector == 0) return;
  const uint64_t offset = static_cast<uint64_t>(geometry_.FsInfoSector) * geometry_.BytesPerSector;
  if (!fsInfoRead_) {
    fsInfoRead_ = true;
    fsInfo_.resize(geometry_.BytesPerSector);
    disk_.Read(offset, fsInfo_.data(), fsInfo_.size());
    // A sector that is not an FSInfo sector is left alone.
    if (Le32(&fsInfo_[0]) != kFsInfoLeadSignature || Le32(&fsInfo_[484]) != kFsInfoStructSignature ||
        Le32(&fsInfo_[508]) != kFsInfoTrailSignature) {
      fsInfo_.clear();
    }
  }
  if (fsInfo_.empty()) return;
  // Bytes 488 and 492 of the sector hold the free count and the next-free hint.
  PutLe32(&fsInfo_[488], freeClusters_);
  PutLe32(&fsInfo_[492], nextFree_);
  disk_.Write(offset, fsInfo_.data(), fsInfo_.size());
}

}  // namespace platform

/*
 * Reads and writes an open file's bytes through its cluster chain, a shared list of cluster
 * numbers that the volume gives for the entry, and keeps the entry's size and first cluster in the
 * folder's memory. Each public call takes the volume lock and looks the entry up again by its
 * short slot. Growing allocates clusters in the FAT and zero-fills any gap. Shrinking writes the
 * entry before freeing clusters, and StoreEntry writes the FAT before the entry. Close stamps
 * times and the archive bit only when the file was created or changed.
 */
#include "platform/fat/FatFileHandle.h"

#include <algorithm>

#include "platform/fat/FatDisk.h"
#include "platform/fat/FatFileSystem.h"
#include "platform/fat/FatTable.h"
#include "platform/fat/FatTimes.h"

namespace platform {
namespace {

// FAT holds sizes in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
// Zero-filling writes at most 1 MiB per call, so a large gap reuses one buffer.
constexpr size_t kZeroBlock = 1 << 20;

}  // namespace

FatFileHandle::FatFileHandle(std::shared_ptr<FatFileSystem> volume, FatDirectory& folder,
                             const FatDirEntry& entry, bool created)
    : volume_(std::move(volume)), folder_(&folder), slot_(entry.ShortSlot), modified_(created) {
  chain_ = volume_->ChainOf(folder, entry);
}

FatDirEntry& FatFileHandle::Entry() { return folder_->AtSlot(slot_); }

std::string FatFileHandle::Identity() {
  const auto lock = volume_->Lock();
  return volume_->IdentityOf(*folder_, slot_);
}

uint64_t FatFileHandle::Size() {
  const auto lock = volume_->Lock();
  return Entry().Size;
}

void FatFileHandle::Transfer(uint64_t offset, size_t count, uint8_t* readInto, const uint8_t* writeFrom) {
  const FatGeometry& geometry = volume_->Geometry();
  const std::vector<uint32_t>& chain = *chain_;
  const uint64_t clusterSize = geometry.ClusterSize;
  while (count > 0) {
    // Example with 4096-byte clusters, chain [7,8,9,20], offset 5000, count 10000: index 1, within
    // 904, clusters 8 and 9 are adjacent so length grows to 7288 in one disk call; cluster 20 is
    // not adjacent, so the next pass starts at offset 12288 with the remaining 2712 bytes.
    const size_t index = static_cast<size_t>(offset / clusterSize);
    const uint64_t within = offset % clusterSize;
    uint64_t length = clusterSize - within;
    size_t run = 1;
    while (length < count && index + run < chain.size() && chain[index + run] == chain[index + run - 1] + 1) {
      length += clusterSize;
      ++run;
    }
    length = std::min<uint64_t>(length, count);
    // The range must already lie inside the chain; writers call Reserve first and ReadAt clamps to
    // the size.
    const uint64_t position = geometry.ClusterOffset(chain[index]) + within;
    if (writeFrom != nullptr) {
      volume_->Disk().Write(position, writeFrom, length);
      writeFrom += length;
    } else {
      volume_->Disk().ReadData(position, readInto, length);
      readInto += length;
    }
    offset += length;
    count -= length;
  }
}

size_t FatFileHandle::ReadAt(uint64_t offset, void* buffer, size_t count) {
  const auto lock = volume_->Lock();
  const uint64_t size = Entry().Size;
  if (offset >= size) return 0;
  // A read is clamped to the bytes before the size; a read at or past the end returns 0.
  const size_t done = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
  Transfer(offset, done, static_cast<uint8_t*>(buffer), nullptr);
  return done;
}

void FatFileHandle::CheckSize(uint64_t size) {
  if (size > kMaxFileSize) {
    throw EWriteError("Cannot write " + Entry().Name +
                      ": a file on FAT cannot be larger than 4 GiB - 1 byte");
  }
}

void FatFileHandle::Reserve(uint64_t size) {
  const uint64_t clusterSize = volume_->Geometry().ClusterSize;
  // Rounds up: with 4096-byte clusters, size 1 needs one cluster and size 0 needs none.
  const uint64_t needed = (size + clusterSize - 1) / clusterSize;
  std::vector<uint32_t>& chain = *chain_;
  if (chain.size() >= needed) return;
  const std::vector<uint32_t> added = volume_->Table().Allocate(static_cast<uint32_t>(needed - chain.size()),
                                                                chain.empty() ? 0 : chain.back());
  // An empty file gets its first cluster from the first one allocated.
  if (chain.empty()) Entry().FirstCluster = added.front();
  chain.insert(chain.end(), added.begin(), added.end());
}

void FatFileHandle::WriteZeros(uint64_t from, uint64_t to) {
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(to - from, kZeroBlock)), 0);
  while (from < to) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, zeros.size()));
    Transfer(from, length, nullptr, zeros.data());
    from += length;
  }
}

void FatFileHandle::WriteAt(uint64_t offset, const void* buffer, size_t count) {
  const auto lock = volume_->Lock();
  const uint64_t end = offset + count;
  // The limit is checked on offset plus count before any cluster is allocated.
  CheckSize(end);
  FatDirEntry& entry = Entry();
  Reserve(end);
  // The gap between the old size and the offset is zeroed, so it does not show what the clusters
  // held before.
  if (offset > entry.Size) WriteZeros(entry.Size, offset);
  Transfer(offset, count, nullptr, static_cast<const uint8_t*>(buffer));
  entry.Size = static_cast<uint32_t>(std::max<uint64_t>(entry.Size, end));
  modified_ = true;
}

void FatFileHandle::SetSize(uint64_t size) {
  const auto lock = volume_->Lock();
  CheckSize(size);
  FatDirEntry& entry = Entry();
  modified_ = true;
  if (size >= entry.Size) {
    Reserve(size);
    WriteZeros(entry.Size, size);
    entry.Size = static_cast<uint32_t>(size);
    return;
  }
  const uint64_t clusterSize = volume_->Geometry().ClusterSize;
  // With 4096-byte clusters, size 5000 keeps 2 clusters; size 0 keeps none, and the first cluster
  // is cleared.
  const size_t keep = static_cast<size_t>((size + clusterSize - 1) / clusterSize);
  std::vector<uint32_t>& chain = *chain_;
  entry.Size = static_cast<uint32_t>(size);
  if (keep >= chain.size()) return;
  const uint32_t firstFreed = chain[keep];
  if (keep == 0) entry.FirstCluster = 0;
  // The entry first, so that no entry on disk ever names a cluster the FAT calls free.
  folder_->Update(entry);
  // Free is given the first dropped cluster; the last kept cluster then becomes the chain's end.
  volume_->Table().Free(firstFreed);
  if (keep != 0) volume_->Table().SetEnd(chain[keep - 1]);
  chain.resize(keep);
  volume_->Table().WriteChanges();
}

void FatFileHandle::StoreEntry() {
  // The FAT first, so that no entry on disk ever names a cluster the FAT calls free.
  volume_->Table().WriteChanges();
  folder_->Update(Entry());
}

void FatFileHandle::Flush() {
  const auto lock = volume_->Lock();
  StoreEntry();
  volume_->Flush();
}

void FatFileHandle::Close() {
  const auto lock = volume_->Lock();
  // A file only read keeps its times and attributes.
  if (!modified_) return;
  FatDirEntry& entry = Entry();
  const FILETIME now = CurrentFileTime();
  // The write time is rounded up to FAT's 2-second step; the access time keeps only the date.
  entry.Written = FileTimeToFatTime(now, FatTimeRounding::Up2Seconds);
  entry.Accessed = FileTimeToFatTime(now, FatTimeRounding::DateOnly);
  entry.Attributes |= FILE_ATTRIBUTE_ARCHIVE;
  StoreEntry();
}

}  // namespace platform

/*
 * Holds one FAT folder in memory as its raw 32-byte slots and keeps that copy and the disk in
 * step. The constructor reads the fixed root region (first cluster 0) or the folder's cluster
 * chain into data_. Parse then builds entries_ keyed by short-entry slot, names_ from upper-cased
 * long and short names to that slot, and shortNames_ of the raw short names. Add and
 * AddWithShortName choose the short name, and Place lays out long-name slots before the short slot
 * and only marks that range; WriteChanges writes it, while Update and Remove write at once.
 */
#include "platform/fat/FatDirectory.h"

#include <algorithm>
#include <cstring>

#include "platform/FileApiHeaders.h"
#include "platform/LittleEndian.h"
#include "platform/Strings.h"
#include "platform/fat/FatDisk.h"
#include "platform/fat/FatTable.h"

namespace platform {
namespace {

// The largest folder FAT allows: 65,536 entries.
constexpr uint32_t kMaxSlots = 65536;
// The largest numeric tail UniqueShortName tries; tails run from 1 to 999,999 and then wrap.
constexpr uint32_t kMaxShortNameTail = 999999;
// Where the 13 UTF-16 units of a long-name entry lie.
constexpr size_t kLongNameUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Writes the times to their short-entry offsets; the access field holds only a date, and the write
// time has no hundredths byte.
void PutTimes(uint8_t* e, const FatTimeFields& created, const FatTimeFields& accessed,
              const FatTimeFields& written) {
  e[13] = created.Hundredths;
  PutLe16(e + 14, created.Time);
  PutLe16(e + 16, created.Date);
  PutLe16(e + 18, accessed.Date);
  PutLe16(e + 22, written.Time);
  PutLe16(e + 24, written.Date);
}

// The high 16 bits of the cluster go to offset 20 only on FAT32; the other types keep zero there.
void PutCluster(uint8_t* e, uint32_t cluster, FatType type) {
  PutLe16(e + 20, type == FatType::Fat32 ? cluster >> 16 : 0);
  PutLe16(e + 26, cluster);
}

// A new entry before its short name is chosen.
FatDirEntry NewEntry(const std::string& name, uint8_t attributes, uint32_t firstCluster,
                     const FatTimeFields& created, const FatTimeFields& written) {
  FatDirEntry entry;
  entry.Name = name;
  entry.Attributes = attributes;
  entry.FirstCluster = firstCluster;
  entry.Created = created;
  // The access date starts as the creation date, with no time.
  entry.Accessed = {created.Date, 0, 0};
  entry.Written = written;
  return entry;
}

// A long name being gathered from its entries, which come last part first.
struct LongNameParts {
  bool Active = false;
  uint8_t Expected = 0;
  uint8_t Checksum = 0;
  uint32_t FirstSlot = 0;
  std::vector<std::u16string> Parts;

  // The first part seen carries flag 0x40 and the highest order; each later part must count down
  // by one and share its checksum, or the name is dropped. Orders above 20 drop it too; 20 parts
  // hold 260 units.
  void Take(const uint8_t* e, uint32_t slot) {
    const uint8_t order = e[0] & 0x1F;
    if ((e[0] & 0x40) != 0) {
      Active = order >= 1 && order <= 20;
      Expected = order;
      Checksum = e[13];
      FirstSlot = slot;
      // Parts are stored by order - 1, so joining them front to back gives the name from its first
      // unit.
      Parts.assign(order, std::u16string());
    } else if (!Active || order != Expected - 1 || e[13] != Checksum) {
      Active = false;
      return;
    } else {
      Expected = order;
    }
    if (!Active) return;
    std::u16string& part = Parts[order - 1];
    for (size_t offset : kLongNameUnitOffsets) part += static_cast<char16_t>(Le16(e + offset));
  }

  // The name when the parts are complete and belong to the short entry.
  bool Finish(const uint8_t* shortEntry, std::string& name) const {
    // Expected == 1 means the part of order 1 came last, so every part arrived; the checksum ties
    // the parts to this short entry.
    if (!Active || Expected != 1 || Checksum != FatShortNameChecksum(shortEntry)) return false;
    std::u16string units;
    for (const std::u16string& part : Parts) units += part;
    // The name ends at the first NUL, which also drops the 0xFFFF padding after it; a name that
    // fills its last part exactly has no NUL.
    const size_t end = units.find(u'\0');
    if (end != std::u16string::npos) units.resize(end);
    if (units.empty()) return false;
    name = Utf16ToUtf8(units);
    return true;
  }
};

}  // namespace

FatDirectory::FatDirectory(FatDisk& disk, FatTable& table, const FatGeometry& geometry, uint32_t firstCluster,
                           std::string where)
    : disk_(disk), table_(table), geometry_(geometry), firstCluster_(firstCluster), where_(std::move(where)) {
  // Load must come first: Parse reads data_.
  Load();
  Parse();
}

void FatDirectory::Load() {
  // First cluster 0 means the fixed-size root region, read in one piece.
  if (firstCluster_ == 0) {
    data_.resize(static_cast<size_t>(geometry_.RootEntryCount) * 32);
    disk_.Read(geometry_.RootOffset(), data_.data(), data_.size());
    return;
  }
  clusters_ = table_.Chain(firstCluster_);
  // A chain over 65,536 × 32 bytes (2 MiB) is reported as damage instead of being read.
  if (static_cast<uint64_t>(clusters_.size()) * geometry_.ClusterSize >
      static_cast<uint64_t>(kMaxSlots) * 32) {
    throw EVolumeDamaged("The folder " + where_ +
                         " is damaged: its cluster chain is longer than a folder can be");
  }
  data_.resize(clusters_.size() * geometry_.ClusterSize);
  // Runs of consecutive clusters are read in one call: chain 5, 6, 7, 10 takes two reads, three
  // clusters from 5 and one from 10.
  for (size_t i = 0; i < clusters_.size();) {
    size_t run = 1;
    while (i + run < clusters_.size() && clusters_[i + run] == clusters_[i] + run) ++run;
    disk_.Read(geometry_.ClusterOffset(clusters_[i]), data_.data() + i * geometry_.ClusterSize,
               run * geometry_.ClusterSize);
    i += run;
  }
}

void FatDirectory::Parse() {
  LongNameParts longName;
  // end_ stays at the slot count when no 0x00 end marker exists; freeHint_ becomes the lowest
  // deleted slot.
  end_ = SlotCount();
  freeHint_ = end_;
  for (uint32_t slot = 0; slot < SlotCount(); ++slot) {
    const uint8_t* e = &data_[slot * 32];
    // A first byte of 0x00 ends the folder; nothing after it is parsed.
    if (e[0] == 0x00) {
      end_ = slot;
      break;
    }
    // A deleted slot also breaks any long name being gathered.
    if (e[0] == 0xE5) {
      freeHint_ = std::min(freeHint_, slot);
      longName.Active = false;
      continue;
    }
    // Only the low six attribute bits decide whether a slot is a long-name part.
    if ((e[11] & 0x3F) == kFatLongNameAttributes) {
      longName.Take(e, slot);
      continue;
    }
    // Volume labels are kept out of entries_ and break any long name being gathered.
    if ((e[11] & FILE_ATTRIBUTE_VOLUME_LABEL) != 0) {
      longName.Active = false;
      continue;
    }
    FatDirEntry entry;
    std::copy(e, e + 11, entry.RawShortName.begin());
    // A stored 0x05 stands for a real first byte 0xE5, which stored as such would mark the slot
    // deleted; StoreShortEntry does the reverse.
    if (entry.RawShortName[0] == 0x05) entry.RawShortName[0] = 0xE5;
    entry.CaseFlags = e[12] & (kFatLowercaseBase | kFatLowercaseExtension);
    entry.ShortName = FatShortNameText(e, entry.CaseFlags);
    entry.ShortSlot = slot;
    entry.FirstSlot = slot;
    // Without a complete matching long name the short name serves as Name and the entry spans one
    // slot.
    if (longName.Finish(e, entry.Name)) {
      entry.FirstSlot = longName.FirstSlot;
    } else {
      entry.Name = entry.ShortName;
    }
    // Resetting keeps these parts from attaching to a later short entry.
    longName.Active = false;
    entry.Attributes = e[11];
    entry.FirstCluster =
        Le16(e + 26) | (geometry_.Type == FatType::Fat32 ? static_cast<uint32_t>(Le16(e + 20)) << 16 : 0);
    entry.Size = Le32(e + 28);
    entry.Created = {Le16(e + 16), Le16(e + 14), e[13]};
    entry.Accessed = {Le16(e + 18), 0, 0};
    entry.Written = {Le16(e + 24), Le16(e + 22), 0};
    Index(entry);
    entries_.emplace(slot, std::move(entry));
  }
  // Slots from end_ on count as free, so the hint never lies beyond them.
  freeHint_ = std::min(freeHint_, end_);
}

void FatDirectory::Index(const FatDirEntry& entry) {
  // Names are keyed upper-cased, so Find matches without regard to case.
  names_.emplace(UpperCase(entry.Name), entry.ShortSlot);
  names_.emplace(UpperCase(entry.ShortName), entry.ShortSlot);
  shortNames_.insert(entry.RawShortName);
}

void FatDirectory::Unindex(const FatDirEntry& entry) {
  for (const std::string& name : {entry.Name, entry.ShortName}) {
    const auto found = names_.find(UpperCase(name));
    // A name is erased only while it still points to this entry, so a name held by another entry
    // stays.
    if (found != names_.end() && found->second == entry.ShortSlot) names_.erase(found);
  }
  shortNames_.erase(entry.RawShortName);
}

FatDirEntry* FatDirectory::Find(const std::string& name) {
  const auto found = names_.find(UpperCase(name));
  return found == names_.end() ? nullptr : &entries_.at(found->second);
}

FatDirEntry& FatDirectory::AtSlot(uint32_t shortSlot) { return entries_.at(shortSlot); }

// Only "." and ".." may remain for the folder to count as empty.
bool FatDirectory::IsEmpty() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const auto& item) { return item.second.Name == "." || item.second.Name == ".."; });
}

FatShortName FatDirectory::UniqueShortName(const FatShortName& basis, bool needsTail) {
  // A name that fits as it is keeps its basis when no other entry has it.
  if (!needsTail && shortNames_.count(basis) == 0) return basis;
  // Many similar names in one folder: go on from the last tail given for this basis.
  uint32_t& next = nextTail_[basis];
  for (uint32_t tried = 0; tried < kMaxShortNameTail; ++tried) {
    // Goes on from the tail after the last one given for this basis: with next 0 and tails 1 and 2
    // taken, it tries 1, 2, then 3, returns the basis with tail 3 and sets next to 4. After
    // 999,999 the count wraps to 1.
    const uint32_t number = 1 + (std::max(next, 1u) - 1 + tried) % kMaxShortNameTail;
    const FatShortName candidate = FatShortNameWithTail(basis, number);
    if (shortNames_.count(candidate) != 0) continue;
    next = number + 1;
    return candidate;
  }
  // Reached only when all 999,999 tails are taken.
  throw EFCreateError("Cannot create an entry in " + where_ + ": no short name is left for it");
}

void FatDirectory::Grow() {
  // The fixed root region cannot gain slots.
  if (firstCluster_ == 0) {
    throw EFCreateError("Cannot create an entry in " + where_ +
                        ": the root folder is full (root directory full)");
  }
  // Growth stops at 65,536 slots in all.
  if (SlotCount() + geometry_.ClusterSize / 32 > kMaxSlots) {
    throw EFCreateError("Cannot create an entry in " + where_ +
                        ": the folder holds as many entries as FAT allows");
  }
  // The new cluster is zeroed on disk before use, so its slots read as end markers; data_ gains
  // the same zeros.
  const uint32_t cluster = table_.Allocate(1, clusters_.back()).front();
  const std::vector<uint8_t> zeros(geometry_.ClusterSize, 0);
  disk_.Write(geometry_.ClusterOffset(cluster), zeros.data(), zeros.size());
  clusters_.push_back(cluster);
  data_.resize(data_.size() + zeros.size(), 0);
}

uint32_t FatDirectory::FindFreeSlots(uint32_t count) {
  while (true) {
    uint32_t run = 0;
    // Looks for count adjacent free slots from freeHint_; a used slot restarts the run. With none
    // found, Grow adds a cluster and the scan repeats; Grow throws at its limits, which ends the
    // loop.
    for (uint32_t slot = freeHint_; slot < SlotCount(); ++slot) {
      if (!IsFree(slot)) {
        run = 0;
        continue;
      }
      if (++run == count) return slot + 1 - count;
    }
    Grow();
  }
}

void FatDirectory::WriteSlots(uint32_t first, uint32_t count) {
  // Root slots are contiguous on disk; a chain's slots are written cluster by cluster: with
  // 512-byte clusters, 4 slots from slot 14 go as 64 bytes at the end of the first cluster and 64
  // at the start of the second.
  uint64_t position = static_cast<uint64_t>(first) * 32;
  uint64_t remaining = static_cast<uint64_t>(count) * 32;
  if (firstCluster_ == 0) {
    disk_.Write(geometry_.RootOffset() + position, data_.data() + position, remaining);
    return;
  }
  while (remaining > 0) {
    const uint64_t index = position / geometry_.ClusterSize;
    const uint64_t within = position % geometry_.ClusterSize;
    const uint64_t length = std::min<uint64_t>(remaining, geometry_.ClusterSize - within);
    disk_.Write(geometry_.ClusterOffset(clusters_[index]) + within, data_.data() + position, length);
    position += length;
    remaining -= length;
  }
}

void FatDirectory::MarkChanged(uint32_t first, uint32_t count) {
  // An empty range (begin == end) is replaced; otherwise the range widens to cover both, and
  // untouched slots in between are rewritten unchanged from data_.
  if (changedEnd_ == changedBegin_) {
    changedBegin_ = first;
    changedEnd_ = first + count;
    return;
  }
  changedBegin_ = std::min(changedBegin_, first);
  changedEnd_ = std::max(changedEnd_, first + count);
}

void FatDirectory::WriteChanges() {
  if (changedEnd_ == changedBegin_) return;
  WriteSlots(changedBegin_, changedEnd_ - changedBegin_);
  // Back to the empty range.
  changedBegin_ = changedEnd_ = 0;
}

void FatDirectory::StoreShortEntry(const FatDirEntry& entry) {
  uint8_t* e = &data_[entry.ShortSlot * 32];
  std::copy(entry.RawShortName.begin(), entry.RawShortName.end(), e);
  if (e[0] == 0xE5) e[0] = 0x05;
  e[11] = entry.Attributes;
  e[12] = entry.CaseFlags;
  PutTimes(e, entry.Created, entry.Accessed, entry.Written);
  PutCluster(e, entry.FirstCluster, geometry_.Type);
  PutLe32(e + 28, entry.Size);
}

FatDirEntry& FatDirectory::Add(const std::string& name, uint8_t attributes, uint32_t firstCluster,
                               const FatTimeFields& created, const FatTimeFields& written) {
  FatNamePlan plan = FatPlanName(name);
  // A plain short name already in use gets a numeric tail and a long entry that keeps the name as
  // given; the case flags are dropped then.
  if (!plan.NeedsLongName && shortNames_.count(plan.Basis) != 0) {
    plan.NeedsLongName = true;
    plan.NeedsTail = true;
    plan.CaseFlags = 0;
  }
  FatDirEntry entry = NewEntry(name, attributes, firstCluster, created, written);
  entry.RawShortName = UniqueShortName(plan.Basis, plan.NeedsTail);
  entry.CaseFlags = plan.CaseFlags;
  // Place only marks the slots; they reach the disk with the next WriteChanges, Update or Remove.
  return Place(std::move(entry), plan.NeedsLongName);
}

FatDirEntry& FatDirectory::AddWithShortName(const std::string& name, const ExactShortName& shortName,
                                            uint8_t attributes, uint32_t firstCluster,
                                            const FatTimeFields& created, const FatTimeFields& written) {
  const std::string text = FatShortNameText(shortName.Bytes.data(), shortName.CaseFlags);
  // Rejects invalid bytes and case flags outside kFatCaseFlags.
  if (!FatIsValidShortName(shortName.Bytes) || (shortName.CaseFlags & ~kFatCaseFlags) != 0) {
    throw EFCreateError("Cannot create " + name + " in " + where_ + ": its short name " + text +
                        " is not valid");
  }
  // Two entries found by one name would leave one of them out of reach.
  if (shortNames_.count(shortName.Bytes) != 0 || Find(text) != nullptr) {
    throw EFCreateError("Cannot create " + name + " in " + where_ + ": its short name " + text +
                        " is taken by another entry of the folder");
  }
  FatDirEntry entry = NewEntry(name, attributes, firstCluster, created, written);
  entry.RawShortName = shortName.Bytes;
  entry.CaseFlags = shortName.CaseFlags;
  // Long-name slots are written only when FatNeedsLongName says so for this name and short name.
  return Place(std::move(entry), FatNeedsLongName(name, shortName));
}

FatDirEntry& FatDirectory::Place(FatDirEntry entry, bool needsLongName) {
  entry.ShortName = FatShortNameText(entry.RawShortName.data(), entry.CaseFlags);
  const std::u16string units = Utf8ToUtf16(entry.Name);
  const uint32_t longCount = needsLongName ? FatLongNameEntryCount(units) : 0;
  const uint32_t first = FindFreeSlots(longCount + 1);
  const uint8_t checksum = FatShortNameChecksum(entry.RawShortName.data());
  // Long parts go highest order first, the first one with flag 0x40, and the short entry follows:
  // a 20-unit name takes order 2|0x40 with units 13 to 19, a NUL and five 0xFFFF, then order 1
  // with units 0 to 12, then the short slot.
  for (uint32_t k = 0; k < longCount; ++k) {
    uint8_t* e = &data_[(first + k) * 32];
    const uint32_t order = longCount - k;
    std::memset(e, 0, 32);
    e[0] = static_cast<uint8_t>(order | (k == 0 ? 0x40 : 0));
    e[11] = kFatLongNameAttributes;
    e[13] = checksum;
    for (size_t j = 0; j < 13; ++j) {
      const size_t index = (order - 1) * 13 + j;
      // After the name comes one NUL, then 0xFFFF fill.
      const uint16_t unit = index < units.size() ? units[index] : index == units.size() ? 0 : 0xFFFF;
      PutLe16(e + kLongNameUnitOffsets[j], unit);
    }
  }
  entry.FirstSlot = first;
  entry.ShortSlot = first + longCount;
  StoreShortEntry(entry);
  uint32_t writtenSlots = longCount + 1;
  // An entry placed at or past end_ moves the end marker behind it.
  if (entry.ShortSlot >= end_) {
    end_ = entry.ShortSlot + 1;
    // Whatever lies behind the new end is unused; the slot right after it must say so.
    if (end_ < SlotCount()) {
      std::memset(&data_[end_ * 32], 0, 32);
      ++writtenSlots;
    }
  }
  MarkChanged(first, writtenSlots);
  // The hint moves past the new entry only when the entry began at it; otherwise the hint still
  // points before the entry.
  if (first == freeHint_) freeHint_ = entry.ShortSlot + 1;
  Index(entry);
  // The reference points into entries_ at the short slot.
  return entries_.emplace(entry.ShortSlot, std::move(entry)).first->second;
}

void FatDirectory::Update(const FatDirEntry& entry) {
  StoreShortEntry(entry);
  // Writes at once, taking along any range still marked by earlier Place calls.
  MarkChanged(entry.ShortSlot, 1);
  WriteChanges();
}

void FatDirectory::Remove(uint32_t shortSlot) {
  const auto found = entries_.find(shortSlot);
  // An unknown slot is ignored.
  if (found == entries_.end()) return;
  const FatDirEntry& entry = found->second;
  // Every slot of the entry, long parts included, is marked deleted, and the freed slots lower the
  // hint.
  for (uint32_t slot = entry.FirstSlot; slot <= entry.ShortSlot; ++slot) data_[slot * 32] = 0xE5;
  MarkChanged(entry.FirstSlot, entry.ShortSlot - entry.FirstSlot + 1);
  WriteChanges();
  freeHint_ = std::min(freeHint_, entry.FirstSlot);
  Unindex(entry);
  entries_.erase(found);
}

void FatDirectory::BuildDotEntry(uint8_t* slot, bool parent, uint32_t cluster, FatType type,
                                 const FatTimeFields& created, const FatTimeFields& written) {
  // The name field is spaces with "." or ".." at its start; the other 21 bytes start zeroed.
  std::memset(slot, ' ', 11);
  std::memset(slot + 11, 0, 21);
  slot[0] = '.';
  if (parent) slot[1] = '.';
  slot[11] = static_cast<uint8_t>(FILE_ATTRIBUTE_DIRECTORY);
  // The access field takes only the creation date.
  PutTimes(slot, created, FatTimeFields{created.Date, 0, 0}, written);
  PutCluster(slot, cluster, type);
}

}  // namespace platform

// One folder of a FAT volume, held in memory with its raw entries. Changes are written at once, except
// new entries, which wait for WriteChanges() or the next Update() (a new file is written when it closes).
// Entries keep their on-disk order; names are found without regard to case, by long or short name.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fat/FatDirectoryHeaders.h"
#include "platform/fat/FatGeometry.h"

namespace platform {

class FatDisk;
class FatTable;

class FatDirectory {
 public:
  // firstCluster 0 stands for FAT16's fixed root folder. where names the folder in messages.
  FatDirectory(FatDisk& disk, FatTable& table, const FatGeometry& geometry, uint32_t firstCluster,
               std::string where);

  uint32_t FirstCluster() const { return firstCluster_; }
  // Every entry but the volume label and deleted ones, in on-disk order, "." and ".." included.
  const std::map<uint32_t, FatDirEntry>& Entries() const { return entries_; }
  FatDirEntry* Find(const std::string& name);
  FatDirEntry& AtSlot(uint32_t shortSlot);
  // Adds an entry with a short name made for it (and long-name entries where needed), in memory. Grows
  // the folder by a cluster when no free slots are left; raises EFCreateError when FAT16's root folder is
  // full.
  FatDirEntry& Add(const std::string& name, uint8_t attributes, uint32_t firstCluster,
                   const FatTimeFields& created, const FatTimeFields& written);
  // As Add, with exactly this short name instead of one made for the name; long-name entries only where
  // the short name does not show the name. Raises EFCreateError for a short name that is not valid or
  // that another entry of the folder is found by.
  FatDirEntry& AddWithShortName(const std::string& name, const ExactShortName& shortName, uint8_t attributes,
                                uint32_t firstCluster, const FatTimeFields& created,
                                const FatTimeFields& written);
  // Stores attributes, first cluster, size and times of the entry, with every change not yet written.
  void Update(const FatDirEntry& entry);
  void WriteChanges();
  void Remove(uint32_t shortSlot);
  // Nothing but "." and "..".
  bool IsEmpty() const;

  // The raw 32 bytes of "." or ".." for a new folder.
  static void BuildDotEntry(uint8_t* slot, bool parent, uint32_t cluster, FatType type,
                            const FatTimeFields& created, const FatTimeFields& written);

 private:
  void Load();
  void Parse();
  void Index(const FatDirEntry& entry);
  void Unindex(const FatDirEntry& entry);
  uint32_t SlotCount() const { return static_cast<uint32_t>(data_.size() / 32); }
  bool IsFree(uint32_t slot) const { return slot >= end_ || data_[slot * 32] == 0xE5; }
  uint32_t FindFreeSlots(uint32_t count);
  void Grow();
  void WriteSlots(uint32_t first, uint32_t count);
  void MarkChanged(uint32_t first, uint32_t count);
  FatShortName UniqueShortName(const FatShortName& basis, bool needsTail);
  // Writes the entry's long-name entries (when it needs them) and short entry into free slots and indexes it.
  FatDirEntry& Place(FatDirEntry entry, bool needsLongName);
  void StoreShortEntry(const FatDirEntry& entry);

  FatDisk& disk_;
  FatTable& table_;
  FatGeometry geometry_;
  uint32_t firstCluster_;
  std::string where_;
  std::vector<uint32_t> clusters_;
  std::vector<uint8_t> data_;
  // The first slot of the end: it and every slot after it are unused.
  uint32_t end_ = 0;
  // No free slot lies before this one.
  uint32_t freeHint_ = 0;
  // Slots changed in memory and not yet written: [changedBegin_, changedEnd_).
  uint32_t changedBegin_ = 0;
  uint32_t changedEnd_ = 0;
  std::map<uint32_t, FatDirEntry> entries_;
  std::unordered_map<std::string, uint32_t> names_;
  std::set<FatShortName> shortNames_;
  std::map<FatShortName, uint32_t> nextTail_;
};

}  // namespace platform

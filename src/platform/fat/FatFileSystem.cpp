/*
 * Serves the file operations of one mounted FAT16 or FAT32 volume, reading and changing its
 * folders and FAT directly on the disk region. The constructor checks the boot sector and builds
 * the FatTable. Each path operation first takes the recursive lock through Lock(), which fails
 * once the volume is dismounted. It then resolves the path with Locate, which walks FatDirectory
 * objects cached in directories_ by their first cluster, starting at the root. Changes go to the
 * cached entries and FAT, and structural operations write the FAT back at once. Open files share
 * one cluster chain per entry through the weak pointers in chains_.
 */
#include "platform/fat/FatFileSystem.h"

#include <set>

#include "platform/fat/FatDisk.h"
#include "platform/fat/FatFileHandle.h"
#include "platform/fat/FatNames.h"
#include "platform/fat/FatTable.h"
#include "platform/fat/FatTimes.h"

namespace platform {
namespace {

// The attribute bits reported from an entry; ToFindData drops any other bit an entry holds.
constexpr uint8_t kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                      FILE_ATTRIBUTE_ARCHIVE;
// The directory bit is left out so that SetAttributes can never turn a file into a folder or a
// folder into a file; the entry's own bit is kept.
constexpr uint8_t kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool IsFolder(const FatDirEntry& entry) { return (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

// The initializers read the disk before disk_ takes it, which works because diskPath_ and
// identityPrefix_ are declared before disk_. The disk offset in the prefix keeps identities of two
// volumes on one disk apart.
FatFileSystem::FatFileSystem(std::unique_ptr<FatDisk> disk)
    : diskPath_(disk->DiskPath()),
      identityPrefix_("fat:" + disk->DiskPath() + "@" + std::to_string(disk->Offset()) + ":"),
      disk_(std::move(disk)) {
  uint8_t sector[512];
  // A region shorter than one 512-byte sector cannot hold a boot sector, so it is rejected before
  // any read.
  if (disk_->Length() < sizeof sector)
    throw EVolumeDamaged("The volume on " + diskPath_ + " is truncated: no boot sector");
  disk_->Read(0, sector, sizeof sector);
  // The geometry is parsed and checked before the FatTable is built on it.
  geometry_ = ParseFatBootSector(sector, disk_->Length(), "on " + diskPath_);
  table_ = std::make_unique<FatTable>(*disk_, geometry_);
}

// A failure of the last write has nowhere to go from a destructor, so Exception is swallowed here.
FatFileSystem::~FatFileSystem() {
  try {
    Dismount();
  } catch (const Exception&) {
    // Nothing is left to tell at this point.
  }
}

// The lock is recursive so that a caller already holding it can take it again. On a dismounted
// volume the lock is released as the exception leaves.
std::unique_lock<std::recursive_mutex> FatFileSystem::Lock() {
  std::unique_lock lock(mutex_);
  if (!mounted_) throw EFileError("The volume on " + diskPath_ + " was dismounted");
  return lock;
}

// Writes the FAT, then every cached folder's changes, then syncs.
void FatFileSystem::Flush() {
  const auto lock = Lock();
  table_->Flush();
  for (const auto& [cluster, directory] : directories_) directory->WriteChanges();
  disk_->Sync();
}

// Takes the mutex directly rather than through Lock(), so a second call returns quietly. mounted_
// is cleared first so every later Lock() throws. The table and disk are moved into locals, which
// release them at the end even when a write throws.
void FatFileSystem::Dismount() {
  std::lock_guard lock(mutex_);
  if (!mounted_) return;
  mounted_ = false;
  const auto directories = std::move(directories_);
  chains_.clear();
  const std::unique_ptr<FatTable> table = std::move(table_);
  const std::unique_ptr<FatDisk> disk = std::move(disk_);
  table->Flush();
  for (const auto& [cluster, directory] : directories) directory->WriteChanges();
  disk->Sync();
}

std::string FatFileSystem::Shown(const std::string& path) const {
  std::string inside = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  if (inside.empty() || (inside.front() != '\\' && inside.front() != '/')) inside.insert(0, "\\");
  return inside + " on " + diskPath_;
}

// Splits on either separator, dropping empty parts and "." and resolving ".." in place:
// "E:\a\.\b\..\c" gives {"a", "c"}. A ".." at the root leaves the list unchanged.
std::vector<std::string> FatFileSystem::Components(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  const auto take = [&] {
    if (part.empty() || part == ".") return;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    // Names are taken as they stand: trailing dots and blanks belong to names FAT holds ("notes...").
    parts.push_back(part);
  };
  // Starts past the two-character drive prefix and runs one step past the end so that the last
  // part is taken.
  for (size_t i = 2; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      take();
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

// FAT16's root is the fixed region after the FATs and is cached under key 0; FAT32's root is an
// ordinary cluster chain.
FatDirectory& FatFileSystem::Root() {
  return DirectoryAt(geometry_.Type == FatType::Fat16 ? 0 : geometry_.RootCluster, Shown("\\"));
}

// Builds the folder on first use and caches it. On failure the slot is erased so that no null
// entry stays cached and the next call tries again.
FatDirectory& FatFileSystem::DirectoryAt(uint32_t cluster, const std::string& where) {
  auto& slot = directories_[cluster];
  if (slot == nullptr) {
    try {
      slot = std::make_unique<FatDirectory>(*disk_, *table_, geometry_, cluster, where);
    } catch (...) {
      directories_.erase(cluster);
      throw;
    }
  }
  return *slot;
}

// A folder entry other than the root with cluster 0 is damaged, and reading it would alias the
// FAT16 root's cache key.
FatDirectory& FatFileSystem::DirectoryOf(const FatDirEntry& entry, const std::string& where) {
  if (entry.FirstCluster == 0)
    throw EVolumeDamaged("The folder " + where + " is damaged: it has no clusters");
  return DirectoryAt(entry.FirstCluster, where);
}

// Folder is left null when a folder on the way is missing or is a file. Entry is null when only
// the last component is missing. For "E:\a\b.txt", Folder is the folder a, and Entry is b.txt's
// entry or null.
FatFileSystem::Location FatFileSystem::Locate(const std::string& path) {
  Location location;
  const std::vector<std::string> parts = Components(path);
  FatDirectory* folder = &Root();
  if (parts.empty()) {
    location.Folder = folder;
    location.IsRoot = true;
    return location;
  }
  // A folder met twice on one path is a loop in a damaged volume.
  std::set<uint32_t> visited{folder->FirstCluster()};
  std::string inside;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    inside += "\\" + parts[i];
    FatDirEntry* entry = folder->Find(parts[i]);
    // The default Location, with a null Folder, reports the missing folder to the caller.
    if (entry == nullptr || !IsFolder(*entry)) return location;
    folder = &DirectoryOf(*entry, Shown(inside));
    if (!visited.insert(folder->FirstCluster()).second) {
      throw EVolumeDamaged("The volume on " + diskPath_ + " is damaged: the folder " + inside +
                           " contains itself");
    }
  }
  location.Folder = folder;
  location.Entry = folder->Find(parts.back());
  return location;
}

// The root also counts as not existing, since it has no entry to act on.
FatFileSystem::Location FatFileSystem::Existing(const std::string& path, const char* operation) {
  Location location = Locate(path);
  if (location.Entry == nullptr) {
    throw EFileError(std::string(operation) + " " + Shown(path) + ": " +
                     (location.IsRoot ? "the root folder" : "not found"));
  }
  return location;
}

// AlternateName is set only when the short name differs from the long one. With no stored bits the
// attributes read FILE_ATTRIBUTE_NORMAL, and folders report size 0. FAT keeps only a date for
// access and no hundredths for writes, so those parts are zero.
FindData FatFileSystem::ToFindData(const FatDirEntry& entry) const {
  FindData found;
  found.Name = entry.Name;
  if (entry.Name != entry.ShortName) found.AlternateName = entry.ShortName;
  found.ShortName = ExactShortName{entry.RawShortName, entry.CaseFlags};
  found.Attributes = entry.Attributes & kStoredAttributes;
  if (found.Attributes == 0) found.Attributes = FILE_ATTRIBUTE_NORMAL;
  found.Size = IsFolder(entry) ? 0 : entry.Size;
  found.CreationTime = FatTimeToFileTime(entry.Created.Date, entry.Created.Time, entry.Created.Hundredths);
  found.LastAccessTime = FatTimeToFileTime(entry.Accessed.Date, 0, 0);
  found.LastWriteTime = FatTimeToFileTime(entry.Written.Date, entry.Written.Time, 0);
  return found;
}

// Returns false for a missing path or a file, and then leaves entries untouched.
bool FatFileSystem::ListFolder(const std::string& folder, std::vector<FindData>& entries) {
  const auto lock = Lock();
  const Location location = Locate(folder);
  FatDirectory* directory = location.IsRoot ? location.Folder : nullptr;
  if (location.Entry != nullptr && IsFolder(*location.Entry))
    directory = &DirectoryOf(*location.Entry, folder);
  if (directory == nullptr) return false;
  entries.clear();
  for (const auto& [slot, entry] : directory->Entries()) entries.push_back(ToFindData(entry));
  return true;
}

// The root has no entry, so it is reported as a bare directory with zero times and size.
bool FatFileSystem::Lookup(const std::string& path, FindData& found) {
  const auto lock = Lock();
  const Location location = Locate(path);
  if (location.IsRoot) {
    found = FindData{};
    found.Attributes = FILE_ATTRIBUTE_DIRECTORY;
    return true;
  }
  if (location.Entry == nullptr) return false;
  found = ToFindData(*location.Entry);
  return true;
}

// Builds prefix, folder's first cluster and the short entry's slot, for example prefix + "5:12".
// It stays the same only while the entry keeps its slot in that folder.
std::string FatFileSystem::IdentityOf(const FatDirectory& folder, uint32_t slot) const {
  return identityPrefix_ + std::to_string(folder.FirstCluster()) + ":" + std::to_string(slot);
}

// Empty for the root and for a missing path.
std::string FatFileSystem::Identity(const std::string& path) {
  const auto lock = Lock();
  const Location location = Locate(path);
  if (location.Entry == nullptr) return {};
  return IdentityOf(*location.Folder, location.Entry->ShortSlot);
}

// A live chain is shared. An expired weak pointer falls through and is replaced by a newly read
// chain. The chain is checked against the size before it is cached: 3 clusters of 4096 bytes hold
// 12288, so a size of 13000 is damage.
std::shared_ptr<std::vector<uint32_t>> FatFileSystem::ChainOf(const FatDirectory& folder,
                                                              const FatDirEntry& entry) {
  const std::string identity = IdentityOf(folder, entry.ShortSlot);
  if (auto chain = chains_[identity].lock()) return chain;
  auto chain = std::make_shared<std::vector<uint32_t>>(table_->Chain(entry.FirstCluster));
  if (static_cast<uint64_t>(chain->size()) * geometry_.ClusterSize < entry.Size) {
    throw EVolumeDamaged("The file " + entry.Name + " on " + diskPath_ +
                         " is damaged: its clusters hold fewer bytes than its size");
  }
  chains_[identity] = chain;
  return chain;
}

// Takes sectors cluster by cluster only until the file's size is covered. With 4096-byte clusters
// and a size of 1500, needed is 3, so sectors first..first+2 of the first cluster are returned. A
// size of 0 gives none.
std::vector<uint64_t> FatFileSystem::FileSectors(const std::string& path) {
  const auto lock = Lock();
  const Location location = Existing(path, "Cannot locate");
  const FatDirEntry& entry = *location.Entry;
  const std::shared_ptr<std::vector<uint32_t>> chain = ChainOf(*location.Folder, entry);
  constexpr uint64_t kSector = 512;
  const uint64_t needed = (uint64_t(entry.Size) + kSector - 1) / kSector;
  std::vector<uint64_t> sectors;
  for (uint32_t cluster : *chain) {
    const uint64_t first = geometry_.ClusterOffset(cluster) / kSector;
    for (uint64_t k = 0; k < geometry_.ClusterSize / kSector && sectors.size() < needed; ++k)
      sectors.push_back(first + k);
  }
  return sectors;
}

// fail always throws; create only chooses between EFCreateError and EFOpenError.
std::unique_ptr<FileHandle> FatFileSystem::OpenFile(const std::string& path, FileAccess, bool create) {
  const auto lock = Lock();
  const Location location = Locate(path);
  const auto fail = [&](const std::string& reason) -> void {
    if (create) throw EFCreateError("Cannot create " + Shown(path) + ": " + reason);
    throw EFOpenError("Cannot open " + Shown(path) + ": " + reason);
  };
  if (location.IsRoot) fail("it is a folder");
  if (location.Folder == nullptr) fail("the folder does not exist");
  FatDirEntry* entry = location.Entry;
  if (entry != nullptr && IsFolder(*entry)) fail("it is a folder");
  // A new file gets an archive entry with no cluster and size 0. The creation time is rounded down
  // to 10 ms and the write time up to 2 s from one reading of the clock.
  if (entry == nullptr) {
    if (!create) fail("the file does not exist");
    // Components cannot be empty here, since an empty path is the root and was rejected above.
    const std::string name = Components(path).back();
    if (!FatIsValidLongName(name)) fail("the name is not valid");
    const FILETIME now = CurrentFileTime();
    entry = &location.Folder->Add(name, FILE_ATTRIBUTE_ARCHIVE, 0,
                                  FileTimeToFatTime(now, FatTimeRounding::Down10ms),
                                  FileTimeToFatTime(now, FatTimeRounding::Up2Seconds));
    // The new entry reaches the disk when the file is closed or flushed.
    return std::make_unique<FatFileHandle>(shared_from_this(), *location.Folder, *entry, true);
  }
  return std::make_unique<FatFileHandle>(shared_from_this(), *location.Folder, *entry, false);
}

// Existing guarantees a non-null Entry. Only the settable bits come from the caller, and the
// entry's directory bit is kept.
void FatFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  const auto lock = Lock();
  const Location location = Existing(path, "Cannot set the attributes of");
  FatDirEntry& entry = *location.Entry;
  entry.Attributes = static_cast<uint8_t>((attributes & kSettableAttributes) |
                                          (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY));
  location.Folder->Update(entry);
}

// A null pointer leaves that time as it is. Creation rounds down to 10 ms, access keeps only the
// date, and write rounds up to 2 s.
void FatFileSystem::SetTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                             const FILETIME* lastWrite) {
  const auto lock = Lock();
  const Location location = Existing(path, "Cannot set the times of");
  FatDirEntry& entry = *location.Entry;
  if (creation != nullptr) entry.Created = FileTimeToFatTime(*creation, FatTimeRounding::Down10ms);
  if (lastAccess != nullptr) entry.Accessed = FileTimeToFatTime(*lastAccess, FatTimeRounding::DateOnly);
  if (lastWrite != nullptr) entry.Written = FileTimeToFatTime(*lastWrite, FatTimeRounding::Up2Seconds);
  location.Folder->Update(entry);
}

// The checks run in order: missing folder, then existing entry or root, then name validity.
std::string FatFileSystem::NewEntryName(const Location& location, const std::string& path,
                                        const std::string& failure) const {
  if (location.Folder == nullptr) throw EFCreateError(failure + ": its parent does not exist");
  if (location.IsRoot || location.Entry != nullptr) throw EFCreateError(failure + ": it exists");
  const std::string name = Components(path).back();
  if (!FatIsValidLongName(name)) throw EFCreateError(failure + ": the name is not valid");
  return name;
}

void FatFileSystem::CreateFolder(const std::string& path) { FolderCreate(path, nullptr); }

void FatFileSystem::CreateFolderWithShortName(const std::string& path, const ExactShortName& shortName) {
  FolderCreate(path, &shortName);
}

// Allocates and writes one zeroed cluster holding "." and "..". The zeros after the two entries
// read as an empty folder. The entry is added only after the cluster is on disk. If the write or
// the add fails, the cluster is freed and the FAT written before rethrowing.
void FatFileSystem::FolderCreate(const std::string& path, const ExactShortName* shortName) {
  const auto lock = Lock();
  const Location location = Locate(path);
  const std::string name = NewEntryName(location, path, "Cannot create the folder " + Shown(path));

  const FILETIME now = CurrentFileTime();
  // Both times come from one reading of the clock and go to the dot entries and the new entry
  // alike.
  const FatTimeFields created = FileTimeToFatTime(now, FatTimeRounding::Down10ms);
  const FatTimeFields written = FileTimeToFatTime(now, FatTimeRounding::Up2Seconds);
  const uint32_t cluster = table_->Allocate(1, 0).front();
  std::vector<uint8_t> content(geometry_.ClusterSize, 0);
  // ".." of a folder in the root names cluster 0, on FAT32 too.
  const uint32_t parentCluster = location.Folder == &Root() ? 0 : location.Folder->FirstCluster();
  FatDirectory::BuildDotEntry(content.data(), false, cluster, geometry_.Type, created, written);
  FatDirectory::BuildDotEntry(content.data() + 32, true, parentCluster, geometry_.Type, created, written);
  try {
    disk_->Write(geometry_.ClusterOffset(cluster), content.data(), content.size());
    if (shortName != nullptr) {
      location.Folder->AddWithShortName(name, *shortName, FILE_ATTRIBUTE_DIRECTORY, cluster, created,
                                        written);
    } else {
      location.Folder->Add(name, FILE_ATTRIBUTE_DIRECTORY, cluster, created, written);
    }
  } catch (...) {
    table_->Free(cluster);
    table_->WriteChanges();
    throw;
  }
  // The FAT first, so that no entry on disk ever names a cluster the FAT calls free.
  table_->WriteChanges();
  location.Folder->WriteChanges();
}

// Adds an entry with no cluster and size 0, like a new file in OpenFile. Neither the folder nor
// the FAT is written here.
void FatFileSystem::CreateFileWithShortName(const std::string& path, const ExactShortName& shortName) {
  const auto lock = Lock();
  const Location location = Locate(path);
  const std::string name = NewEntryName(location, path, "Cannot create " + Shown(path));
  const FILETIME now = CurrentFileTime();
  location.Folder->AddWithShortName(name, shortName, FILE_ATTRIBUTE_ARCHIVE, 0,
                                    FileTimeToFatTime(now, FatTimeRounding::Down10ms),
                                    FileTimeToFatTime(now, FatTimeRounding::Up2Seconds));
}

// A file with cluster 0 has no chain to free.
void FatFileSystem::DeleteFile(const std::string& path) {
  const auto lock = Lock();
  const Location location = Existing(path, "Cannot delete");
  if (IsFolder(*location.Entry)) throw EFileError("Cannot delete " + Shown(path) + ": it is a folder");
  if (location.Entry->FirstCluster != 0) table_->Free(location.Entry->FirstCluster);
  location.Folder->Remove(location.Entry->ShortSlot);
  table_->WriteChanges();
}

// The folder is loaded through DirectoryOf to check that it is empty.
void FatFileSystem::RemoveFolder(const std::string& path) {
  const auto lock = Lock();
  const Location location = Existing(path, "Cannot remove the folder");
  if (!IsFolder(*location.Entry))
    throw EFileError("Cannot remove the folder " + Shown(path) + ": not a folder");
  const uint32_t cluster = location.Entry->FirstCluster;
  if (!DirectoryOf(*location.Entry, Shown(path)).IsEmpty()) {
    throw EFileError("Cannot remove the folder " + Shown(path) + ": it is not empty");
  }
  table_->Free(cluster);
  // Erasing the cache entry drops the removed folder's object, so a later folder given the same
  // cluster is read afresh. location.Entry belongs to the parent, which stays cached, so it is
  // still valid for Remove.
  directories_.erase(cluster);
  location.Folder->Remove(location.Entry->ShortSlot);
  table_->WriteChanges();
}

// The path is not used: the counts are for the whole volume, in whole clusters.
void FatFileSystem::FreeSpace(const std::string&, uint64_t& freeBytes, uint64_t& totalBytes) {
  const auto lock = Lock();
  freeBytes = static_cast<uint64_t>(table_->FreeClusters()) * geometry_.ClusterSize;
  totalBytes = static_cast<uint64_t>(geometry_.ClusterCount) * geometry_.ClusterSize;
}

}  // namespace platform

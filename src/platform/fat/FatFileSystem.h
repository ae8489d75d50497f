// A mounted FAT16 or FAT32 volume: the file system of a drive path. Reads the volume directly from its
// disk region and keeps folders and the FAT in memory. As Windows does for removable drives, changes are
// written through: each operation, and each file when it is closed, leaves the volume consistent on disk
// (changed FAT sectors to each copy, folder entries), without syncing. Flush() and Dismount() also write
// the FSInfo hints and sync the disk.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/fat/FatDirectory.h"
#include "platform/fat/FatGeometry.h"

namespace platform {

class FatDisk;
class FatTable;

class FatFileSystem : public FileSystem, public std::enable_shared_from_this<FatFileSystem> {
 public:
  // disk is the volume's region of its disk; messages name the disk by its path, as the user named it, and
  // never by the drive letter the programs gave the volume. Raises EVolumeDamaged for a damaged boot sector
  // and EFOpenError when it holds no FAT16/FAT32 volume.
  explicit FatFileSystem(std::unique_ptr<FatDisk> disk);
  ~FatFileSystem() override;

  bool ListFolder(const std::string& folder, std::vector<FindData>& entries) override;
  bool Lookup(const std::string& path, FindData& found) override;
  std::string Identity(const std::string& path) override;
  std::unique_ptr<FileHandle> OpenFile(const std::string& path, FileAccess access, bool create) override;
  void SetAttributes(const std::string& path, uint32_t attributes) override;
  void SetTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                const FILETIME* lastWrite) override;
  void CreateFolder(const std::string& path) override;
  void DeleteFile(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  void FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) override;

  // A folder, or an empty file, whose short entry holds exactly this short name instead of one made for its
  // name; long-name entries only where the short name does not show the name. Raises EFCreateError when
  // the entry exists, its folder is missing, or the short name is not valid or taken in the folder. The
  // file's entry reaches the disk as a new file's does: when a file of its folder is closed, or at a flush.
  void CreateFolderWithShortName(const std::string& path, const ExactShortName& shortName);
  void CreateFileWithShortName(const std::string& path, const ExactShortName& shortName);

  const FatGeometry& Geometry() const { return geometry_; }
  // The 512-byte sectors that hold a file's bytes, in file order, counted from the volume's start; for
  // loaders that find their files by sector.
  std::vector<uint64_t> FileSectors(const std::string& path);
  // Writes what is cached and syncs the disk.
  void Flush();
  // Flushes and lets the disk go; every later call, also through open files, raises EFileError.
  void Dismount();

  // For the files of this volume.
  std::unique_lock<std::recursive_mutex> Lock();
  FatDisk& Disk() { return *disk_; }
  FatTable& Table() { return *table_; }
  std::string IdentityOf(const FatDirectory& folder, uint32_t slot) const;
  // The cluster chain of an open file, shared by every handle of that file.
  std::shared_ptr<std::vector<uint32_t>> ChainOf(const FatDirectory& folder, const FatDirEntry& entry);

 private:
  struct Location {
    FatDirectory* Folder = nullptr;  // null when the folder of the path is missing
    FatDirEntry* Entry = nullptr;    // null for the root and for a missing entry
    bool IsRoot = false;
  };

  // A path of the volume, a drive path or one inside the volume, as messages show it: "\\Docs\\a.txt on
  // /dev/sdb".
  std::string Shown(const std::string& path) const;
  // The path's components below the root.
  std::vector<std::string> Components(const std::string& path) const;
  Location Locate(const std::string& path);
  FatDirectory& Root();
  FatDirectory& DirectoryAt(uint32_t cluster, const std::string& where);
  FatDirectory& DirectoryOf(const FatDirEntry& entry, const std::string& where);
  FindData ToFindData(const FatDirEntry& entry) const;
  Location Existing(const std::string& path, const char* operation);
  // The name of a new entry at the location of path; raises EFCreateError, its message beginning with
  // failure, when the folder is missing, the entry exists or the name is not valid.
  std::string NewEntryName(const Location& location, const std::string& path,
                           const std::string& failure) const;
  void FolderCreate(const std::string& path, const ExactShortName* shortName);

  std::string diskPath_;
  std::string identityPrefix_;
  std::recursive_mutex mutex_;
  bool mounted_ = true;
  std::unique_ptr<FatDisk> disk_;
  FatGeometry geometry_;
  std::unique_ptr<FatTable> table_;
  std::map<uint32_t, std::unique_ptr<FatDirectory>> directories_;
  std::map<std::string, std::weak_ptr<std::vector<uint32_t>>> chains_;
};

}  // namespace platform

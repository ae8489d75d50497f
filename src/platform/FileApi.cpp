/*
 * Routes every file and folder operation by path: FileSystemOf sends drive paths to the FAT volume
 * the volume table mounts for the letter, and all other paths to the host file system. Most
 * operations trim trailing separators, look the entry up with Existing, check its attributes and
 * the in-process share registry, and only then call the file system. Failures travel as Exception:
 * Attempt turns them into false and keeps the message in a per-thread lastError that
 * FileApiLastError reads, and a successful Attempt clears it. A backslash separates only in drive
 * paths.
 */
#include "platform/FileApi.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/FileShareRegistry.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/VolumeTable.h"
#include "platform/fat/FatFileSystem.h"

namespace platform {
namespace {

// One string per thread, so a failure on one thread never overwrites the reason another thread is
// about to read; FileApiLastError returns a reference to the calling thread's copy.
thread_local std::string lastError;

// Runs an operation that raises on failure; false with the reason kept when it does.
template <typename Operation>
bool Attempt(Operation&& operation) {
  // Only platform::Exception and its descendants are caught; any other exception passes through to
  // the caller.
  try {
    operation();
    lastError.clear();
    return true;
  } catch (const Exception& e) {
    lastError = e.Message();
    return false;
  }
}

// Null and an all-zero FILETIME both mean "leave this time as it is"; SetFileTimes passes nullptr
// for either.
bool IsZero(const FILETIME* time) {
  return time == nullptr || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0);
}

// On a host path a backslash is an ordinary character: in "/tmp/a\b" the last name is "a\b".
bool IsSeparator(const std::string& path, char c) { return c == '/' || (c == '\\' && IsDrivePath(path)); }

// The path without trailing separators, but never shorter than its root ("/", "E:\").
std::string TrimSeparators(const std::string& path) {
  size_t end = path.size();
  // Examples: "E:\dir\\" gives "E:\dir", "E:\" stays "E:\", "///" gives "/", and "E:" stays as it
  // is because it is shorter than its root length of 3.
  const size_t rootLength = IsDrivePath(path) ? 3 : 1;
  while (end > rootLength && IsSeparator(path, path[end - 1])) --end;
  return path.substr(0, end);
}

bool IsRoot(const std::string& path) {
  // "E:", "E:\" and "E:/" are all the root of a drive; on host paths only "/" is a root.
  if (IsDrivePath(path)) return path.size() == 2 || (path.size() == 3 && IsSeparator(path, path[2]));
  return path == "/";
}

// The folder that holds path; empty when path has none (a relative name).
std::string ParentOf(const std::string& path) {
  // Scans back to the last separator: "/tmp//a" gives "/tmp", "E:\dir" gives "E:\", "/a" gives
  // "/", and "E:" alone gives "E:" itself.
  size_t at = path.size();
  while (at > 0 && !IsSeparator(path, path[at - 1])) --at;
  if (at == 0) return IsDrivePath(path) ? path.substr(0, 2) : std::string();
  return TrimSeparators(path.substr(0, at));
}

void CheckNotOpen(const std::string& path, const std::string& identity, const char* operation) {
  // An empty identity skips the share check; otherwise an open handle in this process on the same
  // identity fails the operation.
  if (!identity.empty() && FileShareRegistry::Instance().IsOpen(identity)) {
    throw EFileError(std::string(operation) + " " + path + ": the file is being used by another process");
  }
}

FindData Existing(FileSystem& fileSystem, const std::string& path, const char* operation) {
  FindData found;
  // A missing entry fails here with a "not found" message, before any change is attempted.
  if (!fileSystem.Lookup(path, found)) throw EFileError(std::string(operation) + " " + path + ": not found");
  return found;
}

// The FAT volume of a drive path, for what only FAT keeps.
std::shared_ptr<FatFileSystem> FatVolumeOf(const std::string& path) {
  // Host paths keep no short names, so they fail before any volume is mounted.
  if (!IsDrivePath(path)) {
    throw EFCreateError("Cannot create " + path + " with a short name: only FAT volumes keep short names");
  }
  return VolumeTable::Instance().Mount(path[0]);
}

}  // namespace

std::shared_ptr<FileSystem> FileSystemOf(const std::string& path) {
  if (IsDrivePath(path)) return VolumeTable::Instance().Mount(path[0]);
  return HostFileSystem::Instance();
}

void SetFileApiLastError(const std::string& reason) { lastError = reason; }

const std::string& FileApiLastError() { return lastError; }

bool IsDrivePath(const std::string& path) {
  // The letter and colon must be followed by nothing or a separator, so "C:foo" is a host path.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path.size() == 2 || path[2] == '\\' || path[2] == '/');
}

bool FindEntry(const std::string& path, uint32_t attributeMask, FindData& found) {
  // A pattern could match more than one entry, so wildcards fail here with their own reason.
  if (path.find_first_of("*?") != std::string::npos) {
    lastError = "Wildcards in " + path;
    return false;
  }
  try {
    FileSearch search;
    // The result of First stands as it is; the attribute mask filters the entry as it would in a
    // listing.
    return search.First(path, attributeMask, found);
  } catch (const Exception& e) {
    lastError = e.Message();
    return false;
  }
}

bool FileExists(const std::string& path) {
  FindData found;
  // Folders match the search too, so the directory bit is tested to keep them out.
  return FindEntry(path, kSearchAnyFile, found) && (found.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  // Roots and the empty path are checked through GetFileAttributes rather than a search; other
  // paths lose trailing separators first, so "E:\dir\" finds the entry "E:\dir".
  if (IsRoot(path) || path.empty()) return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
  FindData found;
  return FindEntry(TrimSeparators(path), kSearchAnyFile, found) &&
         (found.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint32_t GetFileAttributes(const std::string& path) {
  uint32_t attributes = INVALID_FILE_ATTRIBUTES;
  Attempt([&] {
    attributes =
        Existing(*FileSystemOf(path), TrimSeparators(path), "Cannot read the attributes of").Attributes;
  });
  return attributes;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  return Attempt([&] {
    const auto fileSystem = FileSystemOf(path);
    const std::string target = TrimSeparators(path);
    Existing(*fileSystem, target, "Cannot set the attributes of");
    fileSystem->SetAttributes(target, attributes);
  });
}

bool SetFileExecutable(const std::string& path) {
  if (IsDrivePath(path)) {
    lastError = "Cannot make " + path + " executable: a drive path has no permissions";
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    lastError = "Cannot make " + path + " executable: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    lastError = "Cannot make " + path + " executable: it is not a file";
    return false;
  }
  // Execute where read is allowed: as "chmod +x" does under the usual umask, without widening who may read.
  const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  // Each read bit shifted right by two becomes the matching execute bit: 0644 gives 0755 and 0600
  // gives 0700; the mask 07777 keeps the set-id and sticky bits and drops the file-type bits.
  const mode_t mode = (st.st_mode & 07777) | (readers >> 2);
  if (chmod(path.c_str(), mode) != 0) {
    lastError = "Cannot make " + path + " executable: " + std::strerror(errno);
    return false;
  }
  lastError.clear();
  return true;
}

bool SetFileTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                  const FILETIME* lastWrite) {
  return Attempt([&] {
    const auto fileSystem = FileSystemOf(path);
    const std::string target = TrimSeparators(path);
    const FindData found = Existing(*fileSystem, target, "Cannot set the times of");
    // Only a read-only file is refused; a folder with the read-only bit can still have its times
    // set.
    if ((found.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ==
        FILE_ATTRIBUTE_READONLY) {
      throw EFileError("Cannot set the times of " + path + ": the file is read-only");
    }
    // Tested after the read-only check, so an open read-only file fails for being read-only.
    CheckNotOpen(path, fileSystem->Identity(target), "Cannot set the times of");
    fileSystem->SetTimes(target, IsZero(creation) ? nullptr : creation,
                         IsZero(lastAccess) ? nullptr : lastAccess, IsZero(lastWrite) ? nullptr : lastWrite);
  });
}

bool CreateDirectory(const std::string& path) {
  return Attempt([&] {
    const auto fileSystem = FileSystemOf(path);
    const std::string target = TrimSeparators(path);
    FindData found;
    // A root, or any entry of that name (file or folder), counts as existing; a missing parent is
    // not checked here.
    if (IsRoot(target) || fileSystem->Lookup(target, found)) {
      throw EFCreateError("Cannot create the folder " + path + ": it exists");
    }
    fileSystem->CreateFolder(target);
  });
}

bool ForceDirectories(const std::string& path) {
  const std::string target = TrimSeparators(path);
  // A path made only of separators trims to its root, so only an empty path ends here.
  if (target.empty()) {
    lastError = "No folder given";
    return false;
  }
  // Recursion climbs to the nearest existing folder and creates the missing ones from the top
  // down: for "/a/b/c" with only "/a" there, "/a/b" is created, then "/a/b/c".
  if (DirectoryExists(target)) return true;
  const std::string parent = ParentOf(target);
  // The test parent != target stops the climb at "E:" and "/", which are their own parents; the
  // first failure returns false and keeps that call's reason.
  if (!parent.empty() && parent != target && !ForceDirectories(parent)) return false;
  return CreateDirectory(target);
}

bool CreateDirectoryWithShortName(const std::string& path, const ExactShortName& shortName) {
  // The folder path loses trailing separators here; the file path below is passed on as given.
  return Attempt([&] { FatVolumeOf(path)->CreateFolderWithShortName(TrimSeparators(path), shortName); });
}

bool CreateFileWithShortName(const std::string& path, const ExactShortName& shortName) {
  return Attempt([&] { FatVolumeOf(path)->CreateFileWithShortName(path, shortName); });
}

bool DeleteFile(const std::string& path) {
  return Attempt([&] {
    const auto fileSystem = FileSystemOf(path);
    const FindData found = Existing(*fileSystem, path, "Cannot delete");
    // Folders, then read-only files, then files open in this process are refused, all before
    // anything is deleted.
    if ((found.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw EFileError("Cannot delete " + path + ": it is a folder");
    if ((found.Attributes & FILE_ATTRIBUTE_READONLY) != 0)
      throw EFileError("Cannot delete " + path + ": the file is read-only");
    CheckNotOpen(path, fileSystem->Identity(path), "Cannot delete");
    fileSystem->DeleteFile(path);
  });
}

bool RemoveDirectory(const std::string& path) {
  return Attempt([&] {
    const auto fileSystem = FileSystemOf(path);
    const std::string target = TrimSeparators(path);
    const FindData found = Existing(*fileSystem, target, "Cannot remove the folder");
    // A drive root or "/" is refused with the same message as a file.
    if ((found.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsRoot(target)) {
      throw EFileError("Cannot remove the folder " + path + ": not a folder");
    }
    fileSystem->RemoveFolder(target);
  });
}

bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) {
  return Attempt([&] { FileSystemOf(path)->FreeSpace(path, freeBytes, totalBytes); });
}

FileOpenMode FileOpenModeFromWord(uint16_t mode) {
  // Indexed by the share nibble: compat and exclusive share nothing, DenyWrite lets others read,
  // DenyRead lets them write, and DenyNone allows both.
  static constexpr FileShare kShares[] = {FileShare::None, FileShare::None, FileShare::Read, FileShare::Write,
                                          FileShare::ReadWrite};
  FileOpenMode result;
  const unsigned shareIndex = (mode & 0xF0u) >> 4;
  // Nibble values above 4 also share nothing.
  result.Share = shareIndex < 5 ? kShares[shareIndex] : FileShare::None;
  // fmCreate sets every bit of the high byte and overrides the access bits, but the share nibble
  // still counts: 0xFF20 gives ReadWrite, share Read, CreateAlways.
  if ((mode & fmCreate) == fmCreate) {
    result.Access = FileAccess::ReadWrite;
    result.Disposition = FileDisposition::CreateAlways;
    return result;
  }
  const unsigned access = mode & 0x3u;
  // Access value 3 is no mode and opens for reading; 0x0042 (fmOpenReadWrite | fmShareDenyNone)
  // gives ReadWrite, share ReadWrite, OpenExisting.
  result.Access = access == fmOpenWrite       ? FileAccess::Write
                  : access == fmOpenReadWrite ? FileAccess::ReadWrite
                                              : FileAccess::Read;
  result.Disposition = FileDisposition::OpenExisting;
  return result;
}

}  // namespace platform

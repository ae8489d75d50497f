// The file API: every file and folder operation of the system goes through here. A path "X:\dir\name"
// is a drive path and reaches a FAT volume through the volume table (platform/VolumeTable.h); every
// other path is a host (POSIX) path.
//
// Results: queries and the path operations below return false (or INVALID_FILE_ATTRIBUTES) when they
// fail, and leave the reason for FileApiLastError(), as the system calls they stand for do. File streams
// (FileStream) and directory searches on a damaged volume raise EFileError and its descendants.
//
// Host paths: a folder has FILE_ATTRIBUTE_DIRECTORY, a plain file FILE_ATTRIBUTE_ARCHIVE, and an entry
// without the owner's write permission FILE_ATTRIBUTE_READONLY; setting attributes changes only the write
// permission. The creation time is the birth time where the host keeps one (else the modification
// time) and cannot be set.
//
// Sharing: inside this process every open is checked against the other open handles of the same file as
// Windows does (an exclusive open fails while another handle is open). A file with FILE_ATTRIBUTE_READONLY
// cannot be opened for writing, deleted or have its times set, even by root.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileApiHeaders.h"
#include "platform/FileSearch.h"
#include "platform/FileStream.h"

namespace platform {

// True for "X:\..." (and "X:" alone): a path on a volume of the volume table.
[[nodiscard]] bool IsDrivePath(const std::string& path);

// A file, not a folder.
[[nodiscard]] bool FileExists(const std::string& path);
[[nodiscard]] bool DirectoryExists(const std::string& path);
// One entry by its exact path, with the attribute mask of a directory search; false when missing,
// filtered out or unreadable (a damaged volume too).
[[nodiscard]] bool FindEntry(const std::string& path, uint32_t attributeMask, FindData& found);

[[nodiscard]] uint32_t GetFileAttributes(const std::string& path);
[[nodiscard]] bool SetFileAttributes(const std::string& path, uint32_t attributes);
// Lets everyone who may read a host file run it too (a self-extracting image is a program). Drive paths
// have no such permission; false for them and when the host refuses.
[[nodiscard]] bool SetFileExecutable(const std::string& path);
// Sets the times of a file or folder (UTC). A null or all-zero time stays as it is. Fails while the
// file is open.
[[nodiscard]] bool SetFileTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastAccess,
                                const FILETIME* lastWrite);

// One folder; fails when it exists or its parent is missing.
[[nodiscard]] bool CreateDirectory(const std::string& path);
// A folder with every missing parent; true when it exists already.
[[nodiscard]] bool ForceDirectories(const std::string& path);
// One folder, or an empty file, whose short entry holds exactly this short name instead of one made for
// its name, so that a copy of a volume is found by the names boot loaders and old programs look for. Only FAT
// volumes keep short names: fails on host paths, when the entry exists or its parent is missing, and when
// the short name is not valid or another entry of the folder has it.
[[nodiscard]] bool CreateDirectoryWithShortName(const std::string& path, const ExactShortName& shortName);
[[nodiscard]] bool CreateFileWithShortName(const std::string& path, const ExactShortName& shortName);
// Fails while the file is open.
[[nodiscard]] bool DeleteFile(const std::string& path);
[[nodiscard]] bool RemoveDirectory(const std::string& path);

// Bytes free for the caller and in all on the volume that holds path (the nearest existing folder of a
// host path).
[[nodiscard]] bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes);

// Why the last failed call of this thread failed.
const std::string& FileApiLastError();

// The open mode of a mode word (fmCreate, fmOpenRead, ... or'ed with fmShare...), as the streams of the
// image formats use them. fmShareCompat and fmShareExclusive share nothing.
FileOpenMode FileOpenModeFromWord(uint16_t mode);

}  // namespace platform

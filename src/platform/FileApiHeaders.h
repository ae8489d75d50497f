// Records, constants and exceptions of the file API (platform/FileApi.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Times.h"

namespace platform {

// Attribute bits as Windows reports them; a search mask is made of the same bits.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
// Reported for a file that has none of the other bits, as Windows does; setting it clears them all.
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// The mask that lists every entry.
constexpr uint32_t kSearchAnyFile = 0xFF;

// The name of a FAT entry's short entry exactly as it is stored: its 11 bytes in whatever OEM code page
// wrote them (a first byte 0xE5 as itself, not as the 0x05 that stands for it on disk) and the lowercase
// flags of the entry's byte 12. Boot loaders and old programs find files by these bytes, so a copy of a
// volume keeps them rather than making new ones from the long names.
struct ExactShortName {
  std::array<uint8_t, 11> Bytes{};
  uint8_t CaseFlags = 0;
  bool operator==(const ExactShortName&) const = default;
};

// One entry found by a directory search. Times are UTC.
struct FindData {
  std::string Name;
  // The 8.3 name on FAT volumes (empty when it equals Name, and on host paths).
  std::string AlternateName;
  // The short entry's name on FAT volumes; none on host paths.
  std::optional<ExactShortName> ShortName;
  uint32_t Attributes = 0;
  uint64_t Size = 0;
  FILETIME CreationTime;
  FILETIME LastAccessTime;
  FILETIME LastWriteTime;
};

enum class FileAccess : uint8_t { Read = 1, Write = 2, ReadWrite = 3 };
// Which accesses other handles to the same file may have while this one is open (FILE_SHARE_*).
enum class FileShare : uint8_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };
enum class FileDisposition : uint8_t {
  CreateAlways,  // create, or empty an existing file
  CreateNew,     // create; fail when the file exists
  OpenExisting,  // open; fail when the file is missing
  OpenAlways     // open, or create when missing
};
enum class SeekOrigin : uint8_t { Begin, Current, End };

struct FileOpenMode {
  FileAccess Access = FileAccess::Read;
  FileShare Share = FileShare::None;
  FileDisposition Disposition = FileDisposition::OpenExisting;
};

// The mode words of file streams as the image formats name them: one of the open modes, or'ed with one
// of the share modes; fmCreate creates (or empties) the file for reading and writing.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Every failure of a file operation. The message names the path and the reason.
VELLORAN_DECLARE_EXCEPTION(EFileError, Exception);
// A file cannot be opened: missing, in use by another handle (sharing violation), read-only, ...
VELLORAN_DECLARE_EXCEPTION(EFOpenError, EFileError);
// A file cannot be created: missing folder, disk full, root directory full, ...
VELLORAN_DECLARE_EXCEPTION(EFCreateError, EFileError);
VELLORAN_DECLARE_EXCEPTION(EReadError, EFileError);
// A write that did not store every byte: disk full, device error, handle not open for writing.
VELLORAN_DECLARE_EXCEPTION(EWriteError, EFileError);
// A volume whose structures cannot be trusted (bad boot sector, looping or out-of-range cluster chain,
// directory without an end, ...).
VELLORAN_DECLARE_EXCEPTION(EVolumeDamaged, EFileError);

}  // namespace platform

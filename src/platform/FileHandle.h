// One open file of a file system, addressed by position. FileStream keeps the position, the share
// check and the access rules; a handle only moves bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FileHandle {
 public:
  virtual ~FileHandle() = default;

  // Reads up to count bytes; fewer only at the end of the file.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
  // Stores every byte or raises EWriteError; a gap behind the old end reads as zeros.
  virtual void WriteAt(uint64_t offset, const void* buffer, size_t count) = 0;
  virtual uint64_t Size() = 0;
  virtual void SetSize(uint64_t size) = 0;
  virtual void Flush() = 0;
  // Finishes the file (size, times and attributes in its directory entry). Raises on failure.
  virtual void Close() = 0;
  // Names the file itself (not the path) so that two opens of one file meet in the share check.
  virtual std::string Identity() = 0;
};

}  // namespace platform

// A file stream on a host path or a drive path. Opening checks the share modes of the other open
// handles of the same file in this process; every failure raises (see FileApiHeaders.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileApiHeaders.h"

namespace platform {

class FileHandle;
class FileSystem;

class FileStream {
 public:
  FileStream(const std::string& path, const FileOpenMode& mode);
  // mode: a mode word (fmCreate, fmOpenReadWrite | fmShareExclusive, ...).
  FileStream(const std::string& path, uint16_t mode);
  // Closes the file; a failure here is lost, so callers that write call Close() themselves.
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Up to count bytes from the position; fewer only at the end of the file.
  size_t Read(void* buffer, size_t count);
  // Writes all bytes at the position or raises EWriteError.
  void Write(const void* buffer, size_t count);
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position);
  int64_t Size();
  // Cuts or extends (with zeros) the file; the position stays.
  void SetSize(int64_t size);
  // Writes what is buffered through to the device.
  void Flush();
  // Finishes the file and releases it; raises when finishing fails. Later calls do nothing.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  const std::string& Path() const { return path_; }

 private:
  void Open(const FileOpenMode& mode);
  FileHandle& Handle();

  std::string path_;
  FileOpenMode mode_;
  std::shared_ptr<FileSystem> fileSystem_;
  std::unique_ptr<FileHandle> handle_;
  std::string identity_;
  int64_t position_ = 0;
};

}  // namespace platform

/*
 * Opens a file through the file system that holds its path and keeps the position itself, since a
 * handle is addressed only by offset. Open checks the disposition against a Lookup, opens the
 * handle, registers the share mode under the handle's identity, and only then truncates. Close
 * releases the share record before closing the handle. After Close, Handle() raises, so every
 * operation except Close and Position fails on a closed stream.
 */
#include "platform/FileStream.h"

#include "platform/FileApi.h"
#include "platform/FileHandle.h"
#include "platform/FileShareRegistry.h"
#include "platform/FileSystem.h"

namespace platform {
namespace {

bool CanRead(FileAccess access) { return access != FileAccess::Write; }
bool CanWrite(FileAccess access) { return access != FileAccess::Read; }

}  // namespace

FileStream::FileStream(const std::string& path, const FileOpenMode& mode) : path_(path), mode_(mode) {
  Open(mode);
}

FileStream::FileStream(const std::string& path, uint16_t mode)
    : FileStream(path, FileOpenModeFromWord(mode)) {}

FileStream::~FileStream() {
  try {
    Close();
  } catch (const Exception&) {
    // Nobody is left to tell; writers call Close() themselves.
  }
}

void FileStream::Open(const FileOpenMode& mode) {
  const bool creating = mode.Disposition != FileDisposition::OpenExisting;
  const auto fail = [&](const std::string& reason) -> void {
    if (creating) throw EFCreateError("Cannot create " + path_ + ": " + reason);
    throw EFOpenError("Cannot open " + path_ + ": " + reason);
  };
  fileSystem_ = FileSystemOf(path_);
  FindData existing;
  const bool exists = fileSystem_->Lookup(path_, existing);
  if (exists && (existing.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) fail("it is a folder");
  if (exists && mode.Disposition == FileDisposition::CreateNew) fail("the file exists");
  if (!exists && mode.Disposition == FileDisposition::OpenExisting) fail("the file does not exist");
  const bool truncate = exists && mode.Disposition == FileDisposition::CreateAlways;
  const bool writes = CanWrite(mode.Access) || truncate;
  if (exists && writes && (existing.Attributes & FILE_ATTRIBUTE_READONLY) != 0) fail("the file is read-only");

  // Truncating needs write access even when only reading was asked. Example: CreateAlways with
  // Read access on an existing file gives a ReadWrite handle, while the share check below still
  // uses the requested Read.
  const FileAccess handleAccess = truncate && !CanRead(mode.Access) ? FileAccess::Write
                                  : truncate                        ? FileAccess::ReadWrite
                                                                    : mode.Access;
  auto handle = fileSystem_->OpenFile(path_, handleAccess, !exists);
  identity_ = handle->Identity();
  // The identity comes from the handle, so two paths to the same file meet here; a refused open
  // closes its handle before raising.
  if (!FileShareRegistry::Instance().Acquire(identity_, mode.Access, mode.Share)) {
    handle->Close();
    fail("the file is being used by another process");
  }
  handle_ = std::move(handle);
  // Truncation waits until the share check has passed, so a refused open leaves another handle's
  // file intact; on failure Close undoes the registration before the error is raised again.
  if (truncate) {
    try {
      handle_->SetSize(0);
    } catch (...) {
      Close();
      throw;
    }
  }
}

FileHandle& FileStream::Handle() {
  if (handle_ == nullptr) throw EFileError("The file " + path_ + " is closed");
  return *handle_;
}

size_t FileStream::Read(void* buffer, size_t count) {
  FileHandle& handle = Handle();
  if (!CanRead(mode_.Access)) throw EReadError("Cannot read " + path_ + ": not open for reading");
  const size_t done = handle.ReadAt(static_cast<uint64_t>(position_), buffer, count);
  position_ += static_cast<int64_t>(done);
  return done;
}

void FileStream::Write(const void* buffer, size_t count) {
  FileHandle& handle = Handle();
  if (!CanWrite(mode_.Access)) throw EWriteError("Cannot write " + path_ + ": not open for writing");
  // A zero-length write leaves the file and the position untouched.
  if (count == 0) return;
  handle.WriteAt(static_cast<uint64_t>(position_), buffer, count);
  position_ += static_cast<int64_t>(count);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  // Example: for a file of 100 bytes, Seek(-10, End) sets the position to 90; a result below zero
  // raises and keeps the old position.
  const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Size();
  SetPosition(base + offset);
  return position_;
}

void FileStream::SetPosition(int64_t position) {
  Handle();
  if (position < 0) throw EFileError("Cannot seek before the start of " + path_);
  position_ = position;
}

int64_t FileStream::Size() { return static_cast<int64_t>(Handle().Size()); }

void FileStream::SetSize(int64_t size) {
  FileHandle& handle = Handle();
  if (!CanWrite(mode_.Access)) throw EWriteError("Cannot resize " + path_ + ": not open for writing");
  if (size < 0) throw EWriteError("Cannot resize " + path_ + " to a negative size");
  handle.SetSize(static_cast<uint64_t>(size));
}

void FileStream::Flush() { Handle().Flush(); }

void FileStream::Close() {
  if (handle_ == nullptr) return;
  // The handle is moved out first, so the stream counts as closed even if handle->Close raises,
  // and a second Close does nothing.
  const auto handle = std::move(handle_);
  FileShareRegistry::Instance().Release(identity_, mode_.Access, mode_.Share);
  handle->Close();
}

}  // namespace platform

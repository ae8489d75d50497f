// A fresh temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path, without a trailing delimiter.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole host file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The bytes of [offset, offset + length) of a file; fewer where the file ends before.
std::string ReadRange(const std::string& path, uint64_t offset, uint64_t length);
// Writes the bytes at the offset of an existing file; throws std::runtime_error when that fails.
void WriteRange(const std::string& path, uint64_t offset, const std::string& bytes);
// A sparse file of the given size and no content: a blank drive. Throws std::runtime_error.
void BlankDisk(const std::string& path, uint64_t bytes);
// Bytes that differ at every offset (a seeded generator), so misplaced or lost data shows.
std::string PatternBytes(size_t size, uint32_t seed);
// Runs a shell command and returns its exit status; its standard output goes to *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace testsupport

/*
 * Host-file helpers for tests: a folder made by mkdtemp that the destructor deletes with its
 * contents, whole-file and ranged reads and writes, sparse blank drives, seeded pattern bytes and
 * a shell runner that captures standard output.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder, so
  // pattern becomes the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full rights on the folder first, so remove_all can still delete inside it if a
  // test took them away; errors are swallowed so the destructor does not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadRange(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  // Shrinks to what was actually read, so a range running past the end of the file yields fewer
  // bytes, or none.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteRange(const std::string& path, uint64_t offset, const std::string& bytes) {
  // Opened for input as well, so the existing file is not truncated; the file must already exist.
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write into " + path);
}

void BlankDisk(const std::string& path, uint64_t bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  // ftruncate extends the empty file to its size without writing any data, which leaves the file
  // sparse.
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (fd >= 0) close(fd);
  if (!sized) throw std::runtime_error("cannot make " + path);
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // The seed is mixed by a multiplicative hash, then each byte takes bits 16 to 23 of one linear
  // congruential step.
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output != nullptr) output->append(buffer, length);
  }
  const int status = pclose(pipe);
  // A command ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport

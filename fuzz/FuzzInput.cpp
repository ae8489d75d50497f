/*
 * Gives the fuzz process one temporary folder, created on the first call to Folder() and removed
 * with everything in it when the static is destroyed at exit. FileWrite turns an input into a file
 * there. Run swallows only platform::Exception, so any other exception escapes.
 */
#include "FuzzInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/Exceptions.h"

namespace fuzzinput {

namespace {

struct TemporaryFolder {
  std::string Path;
  TemporaryFolder() {
    // TMPDIR is used only when it is set and not empty; otherwise /tmp.
    const char* root = std::getenv("TMPDIR");
    std::string pattern =
        std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/velloran-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    Path = pattern + "/";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

const std::string& Folder() {
  static const TemporaryFolder folder;
  return folder.Path;
}

std::string FileWrite(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // An empty input skips write and leaves an empty file. The descriptor is closed before any
  // throw.
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return path;
}

void Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::Exception&) {
  }
}

}  // namespace fuzzinput

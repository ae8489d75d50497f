/*
 * Maps the file's first bytes and counts the pages that mincore reports as resident in the page
 * cache; a failed open or map gives 0.
 */
#include "support/PageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

size_t CachedPages(const std::string& path, size_t bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Holds one flag byte per page, rounded up: 5000 bytes on 4096-byte pages need 2.
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  mincore(map, bytes, resident.data());
  munmap(map, bytes);
  size_t cached = 0;
  for (const unsigned char flags : resident) cached += flags & 1;
  return cached;
}

}  // namespace testsupport

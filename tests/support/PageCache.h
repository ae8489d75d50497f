// What the system holds in its page cache of a file, to tell reads of the medium from reads of the cache.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// Pages of the file's first bytes that are in the system's cache.
size_t CachedPages(const std::string& path, size_t bytes);

}  // namespace testsupport

// The bytes of little-endian fields, for building, reading and comparing file fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

std::string Le32Bytes(uint32_t value);
std::string Le64Bytes(uint64_t value);
// The field of Length bytes (at most 8) at At; bytes past the end read as zero, so that a damaged or cut
// fixture reads without a check at every field.
uint64_t LeField(const std::string& bytes, size_t at, int length);

}  // namespace testsupport

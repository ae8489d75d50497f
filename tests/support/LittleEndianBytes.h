// The bytes of little-endian fields, for building and comparing file fixtures.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

std::string Le32Bytes(uint32_t value);
std::string Le64Bytes(uint64_t value);

}  // namespace testsupport

/*
 * Converts integers to little-endian byte strings through the platform helpers, and reads such
 * fields back from a byte string.
 */
#include "support/LittleEndianBytes.h"

#include "platform/LittleEndian.h"

namespace testsupport {

std::string Le32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  platform::PutLe32(bytes.data(), value);
  return bytes;
}

std::string Le64Bytes(uint64_t value) {
  std::string bytes(8, '\0');
  platform::PutLe64(bytes.data(), value);
  return bytes;
}

uint64_t LeField(const std::string& bytes, size_t at, int length) {
  uint64_t value = 0;
  // Goes from the last byte to the first, so the last byte ends up most significant; for example,
  // bytes 0x34 0x12 with length 2 give 0x1234.
  for (int i = length - 1; i >= 0; --i) {
    const size_t index = at + static_cast<size_t>(i);
    value = (value << 8) | (index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0);
  }
  return value;
}

}  // namespace testsupport

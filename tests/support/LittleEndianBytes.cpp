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

}  // namespace testsupport

// Little-endian fields of on-disk structures (partition tables, boot sectors, FAT entries, directory
// entries), read from and written into byte buffers whatever the host's byte order.
#pragma once

#include <cstdint>

namespace platform {

inline uint16_t Le16(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Le32(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint64_t Le64(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32;
}

inline void PutLe16(void* at, uint16_t value) {
  auto* p = static_cast<uint8_t*>(at);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(void* at, uint32_t value) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutLe64(void* at, uint64_t value) {
  auto* p = static_cast<uint8_t*>(at);
  PutLe32(p, static_cast<uint32_t>(value));
  PutLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace platform

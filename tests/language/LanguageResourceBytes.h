// Builds language resources byte by byte, independently of the generator, for forged tables in tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Strings.h"

namespace languagetest {

// Writes the low size bytes of value, least significant first; LE(6, 8) gives 06 and then seven
// zero bytes.
inline std::string LE(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Prefixes the UTF-16LE form of text with its byte count as 8 bytes.
inline std::string Sized(const std::string& text) {
  const std::string utf16 = platform::Utf8ToUtf16LEBytes(text);
  return LE(utf16.size(), 8) + utf16;
}

struct ListRecord {
  uint32_t ID;
  std::string NameOnEnglish;
  std::string NameOnLocal;
  std::string ResourceName;
};

// A 4-byte first value and a 4-byte count come before the records. Each record has its own 8-byte
// length, which does not count those 8 bytes.
inline std::string ListBytes(const std::vector<ListRecord>& records, uint32_t first = 0) {
  std::string bytes = LE(first, 4) + LE(records.size(), 4);
  for (const ListRecord& r : records) {
    const std::string rest = LE(r.ID, 4) + Sized(r.NameOnEnglish) + Sized(r.NameOnLocal) + Sized(r.ResourceName);
    bytes += LE(rest.size(), 8) + rest;
  }
  return bytes;
}

// Table records hold only a key and a text, with the same length prefix as list records.
inline std::string TableBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes;
  for (const auto& [key, text] : entries) {
    const std::string rest = Sized(key) + Sized(text);
    bytes += LE(rest.size(), 8) + rest;
  }
  return bytes;
}

}  // namespace languagetest

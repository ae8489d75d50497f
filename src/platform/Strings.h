// Text helpers shared by every subsystem. Strings are UTF-8 in memory; UTF-16LE appears only where a
// file format or the language package interface asks for it, and is converted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16. Invalid input sequences become U+FFFD instead of failing.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16 little-endian byte buffers, as stored in files.
std::string Utf8ToUtf16LEBytes(std::string_view text);
std::string Utf16LEBytesToUtf8(const void* data, size_t byteCount);

// Case mapping for Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic letters; other characters
// are left as they are.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Comparison without regard to case: <0, 0 or >0, ordered by the upper-cased code points.
int CompareTextInsensitive(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// The text without leading and trailing blanks, tabs and line ends.
std::string Trim(std::string_view text);

// "0000ABCD": eight upper-case hexadecimal digits, the form every code takes in messages.
std::string Hex8(uint32_t value);

}  // namespace platform

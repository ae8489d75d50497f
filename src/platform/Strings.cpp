/*
 * Converts between UTF-8, UTF-16 and UTF-16LE byte buffers and maps letter case, all through one
 * decoder per encoding (DecodeUtf8, DecodeUtf16) and one encoder (AppendUtf8) that pass single
 * code points between them. Malformed input never fails a call: the decoders turn it into U+FFFD
 * and always advance at least one unit, so every loop over a string ends. UpperCase, LowerCase and
 * the insensitive comparison decode only non-ASCII bytes and send each code point through
 * UpperChar or LowerChar.
 */
#include "platform/Strings.h"

#include <cstdio>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos] and advances pos; malformed input yields U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence that would run past the end, or one with a byte that is not a continuation
  // (10xxxxxx), consumes only the lead byte, so the following byte is examined again as a possible
  // lead.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  // Overlong forms, values above U+10FFFF and surrogates are rejected after the whole sequence is
  // consumed: for C3 A9, c = (0x03 << 6) | 0x29 = 0xE9, at least kSmallest[2] = 0x80, so it yields
  // é; C0 80 decodes to 0, below 0x80, and becomes U+FFFD.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at text[pos] and advances pos; lone surrogates yield U+FFFD.
char32_t DecodeUtf16(std::u16string_view text, size_t& pos) {
  // A high surrogate followed by a low one combines into one code point and consumes both units;
  // any other surrogate yields U+FFFD and consumes one.
  const char32_t unit = text[pos++];
  if (unit >= 0xD800 && unit <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[pos++] - 0xDC00);
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) return kReplacement;
  return unit;
}

template <typename Map>
std::string MapCase(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    // ASCII maps to ASCII and nothing else does: names and keys are mostly ASCII, so they skip the decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(map(byte));
      ++pos;
    } else {
      AppendUtf8(out, map(DecodeUtf8(text, pos)));
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose top ten bits
    // 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) AppendUtf8(out, DecodeUtf16(text, pos));
  return out;
}

std::string Utf8ToUtf16LEBytes(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16LEBytesToUtf8(const void* data, size_t byteCount) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // An odd byte count drops the last byte; each unit is built low byte first.
  std::u16string units(byteCount / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return Utf16ToUtf8(units);
}

char32_t UpperChar(char32_t c) {
  // Each range maps by a fixed offset or by pair parity; characters outside the listed ranges come
  // back unchanged.
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1 letters
  if (c == 0xFF) return 0x178;
  // Most pairs here have the upper case even and the lower case odd (0x101 gives 0x100), but in
  // 0x139–0x148 and 0x179–0x17E the upper case is odd (0x13A gives 0x139); the four letters listed
  // next are left unchanged.
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs, with two shifted runs
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  // Final sigma takes the ordinary capital sigma.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // Cyrillic basic
  // These lie 0x50 above their upper cases 0x400–0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;  // Cyrillic with diacritics (ё, ђ, ...)
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489) && !(c >= 0x4C0 && c <= 0x4CF)) {
    return (c % 2 == 1) ? c - 1 : c;  // Cyrillic pairs
  }
  return c;
}

char32_t LowerChar(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489) && !(c >= 0x4C0 && c <= 0x4CF)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  return c;
}

std::string UpperCase(std::string_view text) { return MapCase(text, UpperChar); }

std::string LowerCase(std::string_view text) { return MapCase(text, LowerChar); }

// Order follows the upper-cased code points, and a string that is a prefix of the other sorts
// first: "abc" against "ABD" compares C with D and gives -1, and "ab" against "ABC" also gives -1.
int CompareTextInsensitive(std::string_view a, std::string_view b) {
  size_t pa = 0;
  size_t pb = 0;
  while (pa < a.size() && pb < b.size()) {
    const auto byteA = static_cast<unsigned char>(a[pa]);
    const auto byteB = static_cast<unsigned char>(b[pb]);
    // Two ASCII characters compare without decoding; no other character's upper case is ASCII.
    if ((byteA | byteB) < 0x80) {
      if (byteA != byteB) {
        const char32_t ua = UpperChar(byteA);
        const char32_t ub = UpperChar(byteB);
        if (ua != ub) return ua < ub ? -1 : 1;
      }
      ++pa;
      ++pb;
      continue;
    }
    // A position where either side is non-ASCII decodes both sides; invalid bytes compare as
    // U+FFFD.
    const char32_t ca = UpperChar(DecodeUtf8(a, pa));
    const char32_t cb = UpperChar(DecodeUtf8(b, pb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa < a.size()) return 1;
  if (pb < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareTextInsensitive(a, b) == 0; }

std::string Trim(std::string_view text) {
  // "  a b \n" gives "a b"; text made only of blanks gives an empty string.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string Hex8(uint32_t value) {
  char text[9];
  // The nine-byte buffer holds the eight digits and the terminator.
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace platform

/*
 * Converts between names and FAT's 11-byte short names and counts the directory entries a name
 * needs. FatPlanName decides whether a name fits a short entry as it stands, or needs long-name
 * entries and a numeric tail. FatShortNameWithTail then makes the "~n" candidates from its basis.
 * FatShortNameText shows a stored short name, applying the lower-case flags. The validity checks
 * guard new names and exact short names before entries are written.
 */
#include "platform/fat/FatNames.h"

#include <algorithm>
#include <cstring>

#include "platform/Strings.h"

namespace platform {
namespace {

// Characters that a short name may hold besides letters and digits.
bool IsShortNameSymbol(char16_t c) {
  // strchr would match the terminating zero, so 0 is ruled out first. Callers pass only characters
  // below 0x80, so the cast loses nothing.
  return c != 0 && std::strchr("$%'-_@~`!(){}^#&", static_cast<char>(c)) != nullptr;
}

bool IsShortNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         (c < 0x80 && IsShortNameSymbol(c));
}

bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// Cyrillic letters of code page 866, the OEM code page of Russian systems; other bytes above 0x7F are
// shown as '_'.
char16_t OemToUnicode(uint8_t b) {
  // 0x80..0xAF map in one run to U+0410..U+043F, and 0xE0..0xEF to U+0440..U+044F.
  if (b < 0x80) return b;
  if (b <= 0xAF) return static_cast<char16_t>(0x0410 + (b - 0x80));
  if (b >= 0xE0 && b <= 0xEF) return static_cast<char16_t>(0x0440 + (b - 0xE0));
  if (b == 0xF0) return 0x0401;
  if (b == 0xF1) return 0x0451;
  return u'_';
}

// One part of a name in one case: 0 (no letters or upper case), a flag for lower case, or -1 (mixed).
int PartCase(std::u16string_view part, uint8_t lowerFlag) {
  // Only ASCII letters count, so a name of digits and symbols has no case and yields 0.
  bool lower = false, upper = false;
  for (char16_t c : part) {
    lower = lower || IsLower(c);
    upper = upper || IsUpper(c);
  }
  if (lower && upper) return -1;
  return lower ? lowerFlag : 0;
}

void PutPart(FatShortName& out, size_t at, size_t width, std::u16string_view part) {
  for (size_t i = 0; i < width; ++i) {
    // Pads the field with spaces; characters past width are dropped.
    out[at + i] = i < part.size() ? static_cast<uint8_t>(UpperChar(part[i])) : ' ';
  }
}

}  // namespace

uint8_t FatShortNameChecksum(const uint8_t* name) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the next of the 11 bytes.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name[i]);
  return sum;
}

std::string FatShortNameText(const uint8_t* name, uint8_t caseFlags) {
  std::u16string text;
  const auto part = [&](size_t at, size_t width, bool lower) {
    size_t end = width;
    while (end > 0 && name[at + end - 1] == ' ') --end;
    std::u16string out;
    for (size_t i = 0; i < end; ++i) {
      uint8_t b = name[at + i];
      if (at + i == 0 && b == 0x05) b = 0xE5;  // 0x05 stands for a leading 0xE5 byte
      const char16_t c = OemToUnicode(b);
      out += lower ? static_cast<char16_t>(LowerChar(c)) : c;
    }
    return out;
  };
  // For example, "README  TXT" with both lower-case flags shows as "readme.txt". With an all-blank
  // extension there is no dot.
  text = part(0, 8, (caseFlags & kFatLowercaseBase) != 0);
  const std::u16string extension = part(8, 3, (caseFlags & kFatLowercaseExtension) != 0);
  if (!extension.empty()) {
    text += u'.';
    text += extension;
  }
  return Utf16ToUtf8(text);
}

bool FatIsValidLongName(const std::string& name) {
  const std::u16string units = Utf8ToUtf16(name);
  // The length limit of 255 counts UTF-16 units, not bytes. Control characters are tested before
  // strchr, so 0 never reaches it.
  if (units.empty() || units.size() > 255 || name == "." || name == "..") return false;
  for (char16_t c : units) {
    if (c < 0x20 || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<char>(c)) != nullptr)) return false;
  }
  return true;
}

FatNamePlan FatPlanName(const std::string& name) {
  FatNamePlan plan;
  const std::u16string units = Utf8ToUtf16(name);
  const size_t dot = units.rfind(u'.');
  const std::u16string_view whole(units);
  const std::u16string_view base = dot == std::u16string::npos ? whole : whole.substr(0, dot);
  const std::u16string_view extension =
      dot == std::u16string::npos ? std::u16string_view() : whole.substr(dot + 1);

  // A name with a trailing dot and no extension, such as "a.", does not fit.
  bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
              (dot == std::u16string::npos || !extension.empty());
  for (char16_t c : units) fits = fits && (IsShortNameChar(c) || c == u'.');
  fits = fits && base.find(u'.') == std::u16string_view::npos;
  const int baseCase = PartCase(base, kFatLowercaseBase);
  const int extensionCase = PartCase(extension, kFatLowercaseExtension);
  // It fits as it stands only if each part is in one case. "readme.TXT" takes just the base flag,
  // while "ReadMe.txt" goes on to need a long name without a tail.
  if (fits && baseCase >= 0 && extensionCase >= 0) {
    PutPart(plan.Basis, 0, 8, base);
    PutPart(plan.Basis, 8, 3, extension);
    plan.CaseFlags = static_cast<uint8_t>(baseCase | extensionCase);
    return plan;
  }

  plan.NeedsLongName = true;
  plan.NeedsTail = !fits;
  // The basis: spaces and leading dots dropped, other characters upper-cased or replaced by '_'.
  std::u16string cleanBase, cleanExtension;
  size_t start = 0;
  while (start < units.size() && (units[start] == u'.' || units[start] == u' ')) ++start;
  size_t lastDot = units.rfind(u'.');
  if (lastDot != std::u16string::npos && lastDot < start) lastDot = std::u16string::npos;
  for (size_t i = start; i < units.size(); ++i) {
    const char16_t c = units[i];
    // For example, "My Document.txt" loses its space and gets base "MYDOCUMENT" and extension
    // "TXT". The base is too long, so a tail is needed and the basis is "MYDOCUMETXT".
    if (c == u' ' || (c == u'.' && i != lastDot)) {
      plan.NeedsTail = true;
      continue;
    }
    if (i == lastDot) continue;
    const char16_t stored = IsShortNameChar(c) ? static_cast<char16_t>(UpperChar(c)) : u'_';
    // A character replaced by '_' cannot be shown back from the short name, so it forces a tail.
    if (stored != UpperChar(c)) plan.NeedsTail = true;
    (lastDot != std::u16string::npos && i > lastDot ? cleanExtension : cleanBase) += stored;
  }
  if (cleanBase.empty()) {
    cleanBase.assign(1, u'_');
    plan.NeedsTail = true;
  }
  if (cleanBase.size() > 8 || cleanExtension.size() > 3) plan.NeedsTail = true;
  PutPart(plan.Basis, 0, 8, cleanBase);
  PutPart(plan.Basis, 8, 3, cleanExtension);
  return plan;
}

uint32_t FatLongNameEntryCount(const std::u16string& units) {
  // Rounds up at 13 UTF-16 units per long-name entry: 14 units take 2 entries.
  return static_cast<uint32_t>((units.size() + 12) / 13);
}

uint32_t FatNameEntryCount(const std::string& name) {
  return 1 + (FatPlanName(name).NeedsLongName ? FatLongNameEntryCount(Utf8ToUtf16(name)) : 0);
}

bool FatIsValidShortName(const FatShortName& name) {
  // The character test is ordered so that 0 never reaches strchr, which would match its
  // terminator.
  if (name[0] == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](uint8_t b) {
    return b < 0x20 || b == 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", b) != nullptr;
  });
}

bool FatNeedsLongName(const std::string& name, const ExactShortName& shortName) {
  // The comparison is exact, so a difference in case alone also needs a long name.
  return name != FatShortNameText(shortName.Bytes.data(), shortName.CaseFlags);
}

uint32_t FatNameEntryCount(const std::string& name, const ExactShortName& shortName) {
  return 1 + (FatNeedsLongName(name, shortName) ? FatLongNameEntryCount(Utf8ToUtf16(name)) : 0);
}

FatShortName FatShortNameWithTail(const FatShortName& basis, uint32_t number) {
  std::string tail = std::to_string(number);
  tail.insert(tail.begin(), '~');
  size_t baseLength = 8;
  while (baseLength > 0 && basis[baseLength - 1] == ' ') --baseLength;
  // The tail replaces the end of the base: basis "MYDOCUME" with 1 gives "MYDOCU~1", and "README"
  // with 12 gives "READM~12". The extension bytes are kept.
  const size_t keep = std::min(baseLength, 8 - tail.size());
  FatShortName out = basis;
  for (size_t i = 0; i < 8; ++i) out[i] = ' ';
  for (size_t i = 0; i < keep; ++i) out[i] = basis[i];
  for (size_t i = 0; i < tail.size(); ++i) out[keep + i] = static_cast<uint8_t>(tail[i]);
  return out;
}

}  // namespace platform

#include "wizard/AgreementText.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// 1 << 20 is 1,048,576 bytes; a file that is larger or empty reads as "".
constexpr std::streamoff kLargestAgreement = 1 << 20;

// Uses one, two or three bytes, which covers code points up to 0xFFFF; for example 0xE9 gives 0xC3
// 0xA9.
void Utf8Append(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Escapes the three characters HTML treats as markup, so the text is shown literally.
void TextAppend(std::string& out, char c) {
  switch (c) {
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '&':
      out += "&amp;";
      break;
    default:
      out += c;
  }
}

// Windows-1252 bytes of \'hh escapes; the agreement uses only its printable range.
uint32_t Cp1252(uint8_t byte) {
  static const uint16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // Bytes from 0x80 to 0x9F map through the table; every other byte keeps its own value as the
  // code point.
  return (byte >= 0x80 && byte < 0xA0) ? high[byte - 0x80] : byte;
}

}  // namespace

std::string AgreementFileRead(const std::string& Path) {
  // Opening at the end lets tellg report the file's size.
  std::ifstream file(Path, std::ios::binary | std::ios::ate);
  if (!file) return "";
  const std::streamoff size = file.tellg();
  // A failed tellg returns -1, which this check also catches.
  if (size <= 0 || size > kLargestAgreement) return "";
  file.seekg(0);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string AgreementRtfToHtml(const std::string& Rtf) {
  std::string html = "<p>";
  bool bold = false;
  // Per group: whether its text is dropped (a destination such as the font table), and the bold state
  // to go back to when it ends.
  std::vector<bool> skipped{false};
  // Both stacks start with one entry for "outside every group", and the size > 1 guard never pops
  // it.
  std::vector<bool> boldBefore{false};
  size_t i = 0;
  auto skipping = [&] { return skipped.back(); };
  while (i < Rtf.size()) {
    const char c = Rtf[i];
    if (c == '{') {
      // A nested group inherits its parent's skip state, so text anywhere inside a font table
      // stays dropped.
      const bool destination = Rtf.compare(i + 1, 2, "\\*") == 0 || Rtf.compare(i + 1, 8, "\\fonttbl") == 0 ||
                               Rtf.compare(i + 1, 9, "\\colortbl") == 0 ||
                               Rtf.compare(i + 1, 11, "\\stylesheet") == 0 ||
                               Rtf.compare(i + 1, 5, "\\info") == 0;
      skipped.push_back(skipping() || destination);
      boldBefore.push_back(bold);
      ++i;
      continue;
    }
    if (c == '}') {
      // An unmatched '}' is ignored.
      if (skipped.size() > 1) {
        skipped.pop_back();
        // For example, "{\b bold}" closes the bold tag opened inside the group, giving
        // "<b>bold</b>".
        if (bold != boldBefore.back()) html += bold ? "</b>" : "<b>";
        bold = boldBefore.back();
        boldBefore.pop_back();
      }
      ++i;
      continue;
    }
    // Raw line breaks are ignored; only \par and \line produce breaks.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (!skipping()) TextAppend(html, c);
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    // A trailing lone backslash ends parsing.
    if (i >= Rtf.size()) break;
    const char next = Rtf[i];
    if (next == '\\' || next == '{' || next == '}') {
      if (!skipping()) TextAppend(html, next);
      ++i;
      continue;
    }
    // For example, \'e9 goes through Cp1252(0xE9) and is emitted as UTF-8 é. A malformed escape
    // skips only the quote.
    if (next == '\'') {
      if (i + 2 < Rtf.size() && std::isxdigit(static_cast<unsigned char>(Rtf[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(Rtf[i + 2]))) {
        if (!skipping())
          Utf8Append(html, Cp1252(static_cast<uint8_t>(std::stoi(Rtf.substr(i + 1, 2), nullptr, 16))));
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    // Other control symbols are dropped together with their one character.
    if (!std::isalpha(static_cast<unsigned char>(next))) {
      ++i;
      continue;
    }
    std::string word;
    while (i < Rtf.size() && std::isalpha(static_cast<unsigned char>(Rtf[i]))) word += Rtf[i++];
    std::string number;
    // The optional parameter is a minus or digit followed by digits, ten characters at most.
    if (i < Rtf.size() && (Rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(Rtf[i])))) {
      number += Rtf[i++];
      while (i < Rtf.size() && std::isdigit(static_cast<unsigned char>(Rtf[i])) && number.size() < 10)
        number += Rtf[i++];
    }
    // The single space that ends a control word is part of it and is not shown.
    if (i < Rtf.size() && Rtf[i] == ' ') ++i;
    if (skipping()) continue;
    // Bold is closed before the break and reopened after it, so tags stay nested inside each
    // paragraph.
    if (word == "par" || word == "line") {
      if (bold) html += "</b>";
      html += word == "par" ? "</p>\n<p>" : "<br>";
      if (bold) html += "<b>";
    } else if (word == "b") {
      // "\b" with no number and "\b1" turn bold on; only "\b0" turns it off.
      const bool on = number != "0";
      if (on != bold) html += on ? "<b>" : "</b>";
      bold = on;
    } else if (word == "u" && !number.empty() && number != "-") {
      long code = std::stol(number);
      if (code < 0) code += 65536;
      Utf8Append(html, static_cast<uint32_t>(code));
      // The fallback character that follows \uN is not shown.
      if (i < Rtf.size() && Rtf[i] == '?') ++i;
    }
  }
  // Closes a bold left open at the end of the input.
  if (bold) html += "</b>";
  html += "</p>";
  return html;
}

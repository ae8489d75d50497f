/*
 * Runs one management query and reads the properties of its instances from their text form.
 * SetActive(true) connects through the locator, keeps one text per instance and selects instance
 * 1. SetObjectIndex moves to another instance. Both call the virtual DataLoad, where subclasses
 * copy the current instance's properties into their own record. The Property helpers parse lines
 * of the form "Name = value;" from the selected text, and each helper converts the value in its
 * own way.
 */
#include "discovery/WMIBase.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/Strings.h"

namespace {

// Two digits or four of a date text; -1 when they are not all digits.
int DigitsValue(const std::string& text, size_t at, size_t count) {
  // A text too short for the field counts as malformed, like a non-digit.
  if (text.size() < at + count) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

TWMIBase::TWMIBase() : Locator(platform::WbemLocatorCreate()) {}

TWMIBase::~TWMIBase() = default;

void TWMIBase::Connect() {
  TLocalVariables& v = LocalVariables;
  // Cleared first, so a failed or throwing connection always leaves the object unconnected.
  v.Connected = false;
  try {
    v.Services = Locator->ConnectServer(v.Host, WMINamespace());
  } catch (const std::exception& e) {
    // Any failure of the locator reaches callers as EWMIException, keeping the message.
    throw EWMIException(e.what());
  }
  v.Connected = v.Services != nullptr;
}

void TWMIBase::SetActive(bool Value) {
  TLocalVariables& v = LocalVariables;
  if (!Value) {
    v.Active = false;
    v.ObjectsCount = 0;
    v.ObjectIndex = 0;
    v.AllProperties.clear();
    DataClear();
    return;
  }
  v.AllProperties.clear();
  Connect();
  if (!v.Connected) throw EWMIException("The connection has failed");
  // Each element is one instance's whole text; ObjectIndex counts from 1 into this vector.
  v.AllProperties = v.Services->ExecQuery("SELECT * FROM " + WMIClass());
  v.Active = true;
  v.ObjectsCount = static_cast<int32_t>(v.AllProperties.size());
  // With no instances nothing is loaded, and ObjectIndex is left as it was.
  if (v.ObjectsCount >= 1) {
    v.ObjectIndex = 1;
    DataLoad();
  }
}

void TWMIBase::SetObjectIndex(int32_t Value) {
  TLocalVariables& v = LocalVariables;
  if (Value == v.ObjectIndex) return;
  // Set before the checks, so every refused index leaves ObjectIndex at 0, not at its earlier
  // value.
  v.ObjectIndex = Value;
  if (!v.Connected) {
    v.ObjectIndex = 0;
    throw EWMIException("Not connected / create specific type");
  }
  if (!v.Active) {
    v.ObjectIndex = 0;
    throw EWMIException("Component not activated / create specific type");
  }
  if (Value < 1 || Value > v.ObjectsCount) {
    v.ObjectIndex = 0;
    throw EWMIException("Index out of bounds / create specific type");
  }
  DataLoad();
}

std::string TWMIBase::ComponentCaption() {
  try {
    // The result is also kept in the member, which any failure clears.
    LocalVariables.ComponentCaption = PropertyText("Caption");
  } catch (const std::exception&) {
    LocalVariables.ComponentCaption.clear();
  }
  return LocalVariables.ComponentCaption;
}

void TWMIBase::DataClear() { LocalVariables.AllProperties.clear(); }

void TWMIBase::DataLoad() { DataClear(); }

std::string TWMIBase::PropertyText(const std::string& Name) const {
  const TLocalVariables& v = LocalVariables;
  // Index 0, meaning nothing selected, and any index past the texts both read as a missing
  // property.
  if (v.ObjectIndex < 1 || v.ObjectIndex > static_cast<int32_t>(v.AllProperties.size())) return {};
  const std::string key = Name + " = ";
  std::istringstream lines(v.AllProperties[static_cast<size_t>(v.ObjectIndex - 1)]);
  for (std::string line; std::getline(lines, line);) {
    line = platform::Trim(line);
    const size_t found = line.find(key);
    if (found == std::string::npos) continue;
    // The first line holding the key wins, even when the key is the tail of a longer name.
    std::string value = platform::Trim(line.substr(found + key.size()));
    // Strips the quotes. For example `"abc";` loses its first quote and becomes `abc";`. The
    // search for the closing quote starts two characters from the end, finds it at index 3 and
    // gives `abc;`. The semicolon step below then gives `abc`.
    if (!value.empty() && value.front() == '"') {
      value.erase(0, 1);
      if (value.size() > 1) {
        const size_t quote = value.find('"', value.size() - 2);
        if (quote != std::string::npos) value.erase(quote, 1);
      }
    }
    // A lone ";" is kept, because only values longer than one character lose their semicolon.
    if (value.size() > 1 && value.back() == ';') value.pop_back();
    return value;
  }
  return {};
}

int64_t TWMIBase::PropertyInteger(const std::string& Name) const {
  const std::string text = PropertyText(Name);
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a number in range, so "12x" and an overflowing value both take this
  // branch.
  if (errno != 0 || end == text.c_str() || *end != '\0') return 666;
  return value;
}

bool TWMIBase::PropertyBoolean(const std::string& Name) const {
  const std::string text = PropertyText(Name);
  if (text.empty()) return false;
  // Case is ignored, so "true" and "True" match too. Any other text must be a whole integer, with
  // non-zero meaning true, so "1" gives true.
  if (platform::SameText(text, "TRUE")) return true;
  if (platform::SameText(text, "FALSE")) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() && *end == '\0') return number != 0;
  throw EWMIException("'" + text + "' is not a valid Boolean value");
}

std::string TWMIBase::PropertyUnescaped(const std::string& Name) const {
  const std::string text = PropertyText(Name);
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    // Only the second backslash of a pair is skipped, so a\\b becomes a\b, while a lone backslash
    // stays as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return plain;
}

platform::TDateTime TWMIBase::PropertyDate(const std::string& Name) const {
  const std::string text = PropertyText(Name);
  if (text.empty()) return 0;
  platform::SYSTEMTIME date;
  // Only the first eight characters are read, and any time that follows is ignored.
  const int year = DigitsValue(text, 0, 4);
  const int month = DigitsValue(text, 4, 2);
  const int day = DigitsValue(text, 6, 2);
  // The day is checked against 31 only, not against the length of the month.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) {
    throw EWMIException("'" + text + "' is not a valid date");
  }
  date.wYear = static_cast<uint16_t>(year);
  date.wMonth = static_cast<uint16_t>(month);
  date.wDay = static_cast<uint16_t>(day);
  return platform::SystemTimeToDateTime(date);
}

// Helpers of the language tests: resources built byte by byte (independently of the build's generator),
// forged resources installed for one test, and a log kept in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/LogClass.h"
#include "platform/Resources.h"
#include "platform/Strings.h"
#include "support/LittleEndianBytes.h"

namespace languagetest {

using testsupport::Le32Bytes;
using testsupport::Le64Bytes;

inline std::string Sized(const std::string& text) {
  const std::string utf16 = platform::Utf8ToUtf16LEBytes(text);
  return Le64Bytes(utf16.size()) + utf16;
}

struct ListRecord {
  uint32_t ID;
  std::string NameOnEnglish;
  std::string NameOnLocal;
  std::string ResourceName;
};

inline std::string ListBytes(const std::vector<ListRecord>& records, uint32_t first = 0) {
  std::string bytes = Le32Bytes(first) + Le32Bytes(static_cast<uint32_t>(records.size()));
  for (const ListRecord& r : records) {
    const std::string rest =
        Le32Bytes(r.ID) + Sized(r.NameOnEnglish) + Sized(r.NameOnLocal) + Sized(r.ResourceName);
    bytes += Le64Bytes(rest.size()) + rest;
  }
  return bytes;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string TableBytes(const Entries& entries) {
  std::string bytes;
  for (const auto& [key, text] : entries) {
    const std::string rest = Sized(key) + Sized(text);
    bytes += Le64Bytes(rest.size()) + rest;
  }
  return bytes;
}

// Registers resources for the lifetime of the object and puts back what was registered before.
class ForgedResources {
 public:
  ForgedResources() = default;
  ForgedResources(const ForgedResources&) = delete;
  ForgedResources& operator=(const ForgedResources&) = delete;
  ~ForgedResources() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      platform::ResourceRegister(it->first, it->second.data(), it->second.size());
    }
  }
  void Install(const std::string& name, std::string bytes) {
    std::string_view previous;
    if (platform::ResourceFind(name, previous)) saved_.emplace_back(name, previous);
    blocks_.push_back(std::move(bytes));
    platform::ResourceRegister(name, blocks_.back().data(), blocks_.back().size());
  }

 private:
  std::list<std::string> blocks_;
  std::vector<std::pair<std::string, std::string_view>> saved_;
};

// A program log that keeps its records in memory only.
class MemoryLog {
 public:
  MemoryLog() { log_.SetLogToFile(false); }
  TProgramLog* Log() { return &log_; }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    log_.SetOnWholeLogEnumeration([&](const TLogRecord& record) { texts.push_back(record.Info.More); });
    log_.WholeLogEnumerateNow();
    return texts;
  }
  bool Contains(const std::string& text) {
    const std::vector<std::string> texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Whether the records hold these texts in this order (others may come between).
  bool InOrder(const std::vector<std::string>& expected) {
    const std::vector<std::string> texts = Texts();
    auto at = texts.begin();
    for (const std::string& text : expected) {
      at = std::find(at, texts.end(), text);
      if (at == texts.end()) return false;
      ++at;
    }
    return true;
  }

 private:
  TProgramLog log_;
};

}  // namespace languagetest

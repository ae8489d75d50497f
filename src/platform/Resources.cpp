#include "platform/Resources.h"

#include <map>
#include <mutex>

#include "platform/Strings.h"

namespace platform {
namespace {

struct TResourceTable {
  std::mutex Lock;
  std::map<std::string, std::string_view> Blocks;  // by upper-cased name
};

// Built on first use, so that registrations from any static initialiser find it ready.
TResourceTable& Table() {
  static TResourceTable table;
  return table;
}

}  // namespace

void ResourceRegister(const std::string& Name, const void* Data, size_t Size) {
  TResourceTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  table.Blocks[UpperCase(Name)] = std::string_view(static_cast<const char*>(Data), Size);
}

bool ResourceFind(const std::string& Name, std::string_view& Data) {
  TResourceTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  const auto found = table.Blocks.find(UpperCase(Name));
  if (found == table.Blocks.end()) return false;
  Data = found->second;
  return true;
}

}  // namespace platform

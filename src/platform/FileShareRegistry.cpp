/*
 * Keeps, for each file identity, one record per open handle of this process, guarded by one mutex.
 * Acquire compares a new open against every record of that identity and appends only when all are
 * compatible. Release drops one matching record and removes the identity once its list is empty,
 * so IsOpen is true exactly while a record remains.
 */
#include "platform/FileShareRegistry.h"

#include <algorithm>

namespace platform {
namespace {

bool Has(FileAccess access, FileAccess bit) {
  return (static_cast<int>(access) & static_cast<int>(bit)) != 0;
}

bool Allows(FileShare share, FileAccess bit) {
  return (static_cast<int>(share) & static_cast<int>(bit)) != 0;
}

// Each side must allow what the other side does.
bool Compatible(FileAccess accessA, FileShare shareA, FileAccess accessB, FileShare shareB) {
  // Example: an open with Read access and Read share, then a request for ReadWrite: the new Write
  // bit is not allowed by the first open's share, so the request is refused.
  for (FileAccess bit : {FileAccess::Read, FileAccess::Write}) {
    if (Has(accessA, bit) && !Allows(shareB, bit)) return false;
    if (Has(accessB, bit) && !Allows(shareA, bit)) return false;
  }
  return true;
}

}  // namespace

FileShareRegistry& FileShareRegistry::Instance() {
  static FileShareRegistry registry;
  return registry;
}

bool FileShareRegistry::Acquire(const std::string& identity, FileAccess access, FileShare share) {
  std::lock_guard lock(mutex_);
  // A new identity gets an empty list here; an empty list cannot refuse, so a refused Acquire
  // never leaves an empty entry behind.
  auto& records = open_[identity];
  for (const OpenRecord& other : records) {
    if (!Compatible(access, share, other.Access, other.Share)) return false;
  }
  records.push_back({access, share});
  return true;
}

void FileShareRegistry::Release(const std::string& identity, FileAccess access, FileShare share) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(identity);
  if (found == open_.end()) return;
  auto& records = found->second;
  // Records with equal access and share are interchangeable, so removing the first such record is
  // enough.
  const auto record = std::find_if(records.begin(), records.end(), [&](const OpenRecord& r) {
    return r.Access == access && r.Share == share;
  });
  if (record != records.end()) records.erase(record);
  if (records.empty()) open_.erase(found);
}

bool FileShareRegistry::IsOpen(const std::string& identity) {
  std::lock_guard lock(mutex_);
  return open_.count(identity) != 0;
}

}  // namespace platform

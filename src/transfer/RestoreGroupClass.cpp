#include "transfer/RestoreGroupClass.h"

#include <utility>

namespace {

// A group stays well within what the drive writes back and reads at once, and its events come a moment
// after the writing.
constexpr size_t kGroupFilesMax = 1024;

}  // namespace

void TRestoreGroup::SetBytesMax(int64_t Bytes) { LocalOptions.BytesMax = Bytes; }

void TRestoreGroup::Add(TWrittenFile File) {
  LocalVariables.Bytes += File.FileMetaInfo.Size;
  LocalVariables.Files.push_back(std::move(File));
}

bool TRestoreGroup::Full() const {
  const TLocalVariables& v = LocalVariables;
  return !v.Files.empty() &&
         (v.Files.size() >= kGroupFilesMax || v.Bytes >= LocalOptions.BytesMax || v.Files.back().Failure);
}

std::vector<TWrittenFile> TRestoreGroup::Take() {
  LocalVariables.Bytes = 0;
  return std::exchange(LocalVariables.Files, {});
}

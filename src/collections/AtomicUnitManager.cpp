#include "collections/AtomicUnitManager.h"

#include <algorithm>
#include <cstring>

#include "platform/FileApi.h"
#include "platform/Strings.h"

namespace {

// Both digests walk the data piece by piece, so each piece is still in the cache for the second one.
constexpr size_t kBufferPiece = 65536;

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

TAtomicUnit AtomicUnitOfBuffer(const void* Data, size_t Size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(Data);
  TMD5Context md5;
  TSHA1Context sha1;
  MD5Init(md5);
  SHA1Init(sha1);
  for (size_t offset = 0; offset < Size; offset += kBufferPiece) {
    const size_t piece = std::min(kBufferPiece, Size - offset);
    SHA1Update(sha1, bytes + offset, piece);
    MD5Update(md5, bytes + offset, piece);
  }
  TAtomicUnit unit;
  unit.MD5 = MD5Final(md5);
  unit.SHA1 = SHA1Final(sha1);
  unit.Size = static_cast<int64_t>(Size);
  return unit;
}

TAtomicUnit AtomicUnitOfFile(const std::string& FileName) {
  TAtomicUnit unit;
  platform::FindData found;
  if (platform::FindEntry(FileName, platform::kSearchAnyFile, found)) unit.Size = static_cast<int64_t>(found.Size);
  unit.SHA1 = SHA1File(FileName);
  unit.MD5 = MD5File(FileName);
  return unit;
}

int AtomicUnitCompare(const TAtomicUnit& First, const TAtomicUnit& Second) {
  if (First.Size != Second.Size) return First.Size > Second.Size ? 1 : -1;
  const int md5 = std::memcmp(&First.MD5, &Second.MD5, sizeof(TMD5Digest));
  if (md5 != 0) return Sign(md5);
  return Sign(std::memcmp(&First.SHA1, &Second.SHA1, sizeof(TSHA1Digest)));
}

std::string AtomicUnitToText(const TAtomicUnit& Unit) {
  const uint64_t size = static_cast<uint64_t>(Unit.Size);
  return "{ATOMU1-" + platform::Hex8(Unit.Reserved) + "-" + platform::Hex8(static_cast<uint32_t>(size >> 32)) +
         platform::Hex8(static_cast<uint32_t>(size)) + "-" + MD5DigestToStr(Unit.MD5) + "-" +
         SHA1DigestToStr(Unit.SHA1) + "}";
}

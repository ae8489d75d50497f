#include "collections/AtomicUnitManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/WorkerThreadClass.h"
#include "platform/FileApi.h"
#include "platform/FileStream.h"
#include "platform/Strings.h"

namespace {

// Both digests walk the data piece by piece, so each piece is still in the cache for the second one.
constexpr size_t kBufferPiece = 65536;
// A file is read in blocks this large: fewer calls into the file system.
constexpr size_t kFileBlock = size_t{1} << 20;

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

void AtomicUnitFeed(TMD5Context& MD5, TSHA1Context& SHA1, const uint8_t* Bytes, size_t Size) {
  for (size_t offset = 0; offset < Size; offset += kBufferPiece) {
    const size_t piece = std::min(kBufferPiece, Size - offset);
    SHA1Update(SHA1, Bytes + offset, piece);
    MD5Update(MD5, Bytes + offset, piece);
  }
}

TAtomicUnit AtomicUnitOfBuffer(const void* Data, size_t Size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(Data);
  TMD5Context md5;
  TSHA1Context sha1;
  MD5Init(md5);
  SHA1Init(sha1);
  AtomicUnitFeed(md5, sha1, bytes, Size);
  TAtomicUnit unit;
  unit.MD5 = MD5Final(md5);
  unit.SHA1 = SHA1Final(sha1);
  unit.Size = static_cast<int64_t>(Size);
  return unit;
}

TAtomicUnit AtomicUnitOfBuffer(const void* Data, size_t Size, TWorkerThread* Digester) {
  if (Digester == nullptr) return AtomicUnitOfBuffer(Data, Size);
  TAtomicUnit unit;
  const uint64_t md5 = Digester->Submit([&unit, Data, Size] { unit.MD5 = MD5Buffer(Data, Size); });
  unit.SHA1 = SHA1Buffer(Data, Size);
  unit.Size = static_cast<int64_t>(Size);
  Digester->WaitFor(md5);
  return unit;
}

TAtomicUnit AtomicUnitOfFile(const std::string& FileName) { return AtomicUnitOfFile(FileName, nullptr); }

TAtomicUnit AtomicUnitOfFile(const std::string& FileName, TWorkerThread* Digester) {
  TAtomicUnit unit;
  platform::FindData found;
  if (!platform::FindEntry(FileName, platform::kSearchAnyFile, found)) found = {};
  unit.Size = static_cast<int64_t>(found.Size);
  // Read-only and not shared, so the digests cannot run while another handle may change the file.
  platform::FileStream stream(FileName,
                              platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                     platform::FileDisposition::OpenExisting});
  TMD5Context md5;
  TSHA1Context sha1;
  MD5Init(md5);
  SHA1Init(sha1);
  // With a digester the blocks take turns: one is digested there while the next is read here. A small file
  // gets a small block (one byte more than its size, to see its end at once). The blocks are not cleared:
  // only bytes that were read are digested.
  const size_t blockSize = static_cast<size_t>(std::clamp<uint64_t>(found.Size + 1, 4096, kFileBlock));
  std::unique_ptr<uint8_t[]> blocks[2] = {std::make_unique_for_overwrite<uint8_t[]>(blockSize),
                                          std::make_unique_for_overwrite<uint8_t[]>(blockSize)};
  uint64_t tickets[2] = {0, 0};
  uint64_t last = 0;
  try {
    size_t turn = 0;
    size_t count = stream.Read(blocks[0].get(), blockSize);
    bool first = true;
    while (count > 0) {
      uint8_t* bytes = blocks[turn].get();
      if (Digester == nullptr) {
        AtomicUnitFeed(md5, sha1, bytes, count);
        count = stream.Read(bytes, blockSize);
        continue;
      }
      if (first && count < blockSize) {
        // A file read whole at once has its two digests made side by side: one of them on the digester.
        const size_t more = stream.Read(blocks[1].get(), blockSize);
        if (more == 0) {
          const TAtomicUnit whole = AtomicUnitOfBuffer(bytes, count, Digester);
          unit.MD5 = whole.MD5;
          unit.SHA1 = whole.SHA1;
          return unit;
        }
        last = tickets[0] =
            Digester->Submit([&md5, &sha1, bytes, count] { AtomicUnitFeed(md5, sha1, bytes, count); });
        turn = 1;
        count = more;
        first = false;
        continue;
      }
      first = false;
      last = tickets[turn] =
          Digester->Submit([&md5, &sha1, bytes, count] { AtomicUnitFeed(md5, sha1, bytes, count); });
      turn = 1 - turn;
      Digester->WaitFor(tickets[turn]);
      count = stream.Read(blocks[turn].get(), blockSize);
    }
    if (Digester != nullptr) Digester->WaitFor(last);
  } catch (...) {
    // The digester may still read a block that is about to go.
    if (Digester != nullptr) Digester->WaitFor(last);
    throw;
  }
  unit.MD5 = MD5Final(md5);
  unit.SHA1 = SHA1Final(sha1);
  return unit;
}

bool FileHoldsBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  platform::FileStream stream(FileName,
                              platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                     platform::FileDisposition::OpenExisting});
  // One byte more than expected shows a longer file at once.
  const size_t blockSize = std::min(Bytes.size() + 1, kFileBlock);
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(blockSize);
  size_t offset = 0;
  while (size_t count = stream.Read(block.get(), blockSize)) {
    if (count > Bytes.size() - offset || std::memcmp(block.get(), Bytes.data() + offset, count) != 0) {
      return false;
    }
    offset += count;
  }
  return offset == Bytes.size();
}

int AtomicUnitCompare(const TAtomicUnit& First, const TAtomicUnit& Second) {
  if (First.Size != Second.Size) return First.Size > Second.Size ? 1 : -1;
  const int md5 = std::memcmp(&First.MD5, &Second.MD5, sizeof(TMD5Digest));
  if (md5 != 0) return Sign(md5);
  return Sign(std::memcmp(&First.SHA1, &Second.SHA1, sizeof(TSHA1Digest)));
}

std::string AtomicUnitToText(const TAtomicUnit& Unit) {
  const uint64_t size = static_cast<uint64_t>(Unit.Size);
  return "{ATOMU1-" + platform::Hex8(Unit.Reserved) + "-" +
         platform::Hex8(static_cast<uint32_t>(size >> 32)) + platform::Hex8(static_cast<uint32_t>(size)) +
         "-" + MD5DigestToStr(Unit.MD5) + "-" + SHA1DigestToStr(Unit.SHA1) + "}";
}

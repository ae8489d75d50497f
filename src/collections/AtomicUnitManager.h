// The atomic unit: the identity of a run of bytes (its length, MD5 and SHA-1). Frames and file contents
// are stored, found and checked by it, so equal units mean equal content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collections/MD5calc.h"
#include "collections/SHA1Calc.h"

class TWorkerThread;

// 48 bytes, written to images as they lie in memory (every field little-endian).
struct TAtomicUnit {
  TMD5Digest MD5{};
  TSHA1Digest SHA1{};
  uint32_t Reserved = 0;
  int64_t Size = 0;
};
static_assert(sizeof(TAtomicUnit) == 48);
static_assert(offsetof(TAtomicUnit, MD5) == 0 && offsetof(TAtomicUnit, SHA1) == 16);
static_assert(offsetof(TAtomicUnit, Reserved) == 36 && offsetof(TAtomicUnit, Size) == 40);

TAtomicUnit AtomicUnitOfBuffer(const void* Data, size_t Size);
// The same with the MD5 computed on Digester (when given) while the SHA-1 is computed here.
TAtomicUnit AtomicUnitOfBuffer(const void* Data, size_t Size, TWorkerThread* Digester);

// Feeds the next bytes of one run to both of its digests.
void AtomicUnitFeed(TMD5Context& MD5, TSHA1Context& SHA1, const uint8_t* Bytes, size_t Size);

// Size as a directory search reports it (0 when the search finds nothing), then the SHA-1 and the MD5 of
// the file from one read, opened without sharing. A file that changes meanwhile gives a unit that matches
// nothing. Raises the file API's errors when the file cannot be opened or read.
TAtomicUnit AtomicUnitOfFile(const std::string& FileName);
// The same with the digests computed on Digester (when given) while the next block is read here.
TAtomicUnit AtomicUnitOfFile(const std::string& FileName, TWorkerThread* Digester);
// Whether the file, read once opened the same way, holds exactly Bytes: as many bytes, each the same. A file
// holding the bytes of a known unit has that unit without being digested again. Raises like
// AtomicUnitOfFile.
bool FileHoldsBytes(const std::string& FileName, const std::vector<uint8_t>& Bytes);

// Order of units: Size (signed), then the MD5 bytes, then the SHA-1 field's bytes as stored (each word
// little-endian); Reserved takes no part. Returns +1 when First sorts after Second, -1 before, 0 when equal.
int AtomicUnitCompare(const TAtomicUnit& First, const TAtomicUnit& Second);

// "{ATOMU1-<Reserved:8>-<Size:16>-<MD5:32>-<SHA-1:40>}", upper-case hexadecimal, 108 characters.
std::string AtomicUnitToText(const TAtomicUnit& Unit);

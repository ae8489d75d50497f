// SHA-1 (FIPS 180-1): incremental (init/update/final), over a buffer, a stream and a file. The block
// function uses the x86 SHA extensions when the processor has them and a portable one otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "collections/BlockDigest.h"

// The final hash words H0 to H4. Kept as native words, so a record that holds this digest stores each word
// little-endian (the standard digest with the bytes of every word reversed).
struct TSHA1Digest {
  uint32_t A, B, C, D, E;
  bool operator==(const TSHA1Digest&) const = default;
};
static_assert(sizeof(TSHA1Digest) == 20);

struct TSHA1Context {
  uint32_t State[5];
  uint64_t Length;  // bytes fed so far
  uint8_t Buffer[64];
};

void SHA1Init(TSHA1Context& Context);
void SHA1Update(TSHA1Context& Context, const void* Data, size_t Size);
// Feeds the same bytes to two messages, such as a file and the frame cut from it; with the SHA extensions
// at well below the cost of feeding them one after the other. Two messages fed different counts of bytes
// modulo 64 so far are fed one after the other.
void SHA1UpdateBoth(TSHA1Context& First, TSHA1Context& Second, const void* Data, size_t Size);
// Pads, returns the digest and leaves the context initialised for a new message.
TSHA1Digest SHA1Final(TSHA1Context& Context);

TSHA1Digest SHA1Buffer(const void* Data, size_t Size);

// Digests a stream from its position to its end, reading BlockSize bytes at a time. TStream is any stream
// whose Read(buffer, count) returns fewer bytes than asked only at the end (platform::FileStream, TStreamIO);
// its read errors propagate.
template <typename TStream>
TSHA1Digest SHA1Stream(TStream& Stream, size_t BlockSize = 65536) {
  return BlockDigestStream(Stream, BlockSize, SHA1Init, SHA1Update, SHA1Final);
}

// Opens the file for reading without sharing (this fails while another handle to it is open) and digests
// it in blocks of 65,536 bytes. Raises the file API's errors (platform::EFileError and descendants).
TSHA1Digest SHA1File(const std::string& FileName);

// The standard digest text: the words A to E as 8 upper-case hexadecimal digits each.
std::string SHA1DigestToStr(const TSHA1Digest& Digest);

// The block functions. The fastest one the processor supports is chosen at start; tests switch to the
// portable one to check it on the same data.
enum class TSHA1Engine { Portable, ShaExtensions };
bool SHA1EngineAvailable(TSHA1Engine Engine);
// Returns false (and changes nothing) when the processor lacks the engine.
bool SHA1EngineSelect(TSHA1Engine Engine);
TSHA1Engine SHA1EngineInUse();

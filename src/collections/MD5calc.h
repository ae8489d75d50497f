// MD5 (RFC 1321): incremental (init/update/final), over a buffer, a stream and a file. Every frame and every
// file of an image is digested with it, so the block function is tuned for throughput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "collections/BlockDigest.h"

// The 16 digest bytes in the standard order (also seen as the four 32-bit words A to D, little-endian).
struct TMD5Digest {
  uint8_t Bytes[16];
  bool operator==(const TMD5Digest&) const = default;
};
static_assert(sizeof(TMD5Digest) == 16);

struct TMD5Context {
  uint32_t State[4];
  uint64_t Length;  // bytes fed so far
  uint8_t Buffer[64];
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Data, size_t Size);
// Feeds the same bytes to two messages at about the cost of feeding one, such as a file and the frame being
// cut from it. Two messages fed different counts of bytes modulo 64 so far are fed one after the other.
void MD5UpdateBoth(TMD5Context& First, TMD5Context& Second, const void* Data, size_t Size);
// Pads, returns the digest and leaves the context initialised for a new message.
TMD5Digest MD5Final(TMD5Context& Context);

TMD5Digest MD5Buffer(const void* Data, size_t Size);

// Digests a stream from its position to its end, reading BlockSize bytes at a time. TStream is any stream
// whose Read(buffer, count) returns fewer bytes than asked only at the end (platform::FileStream, TStreamIO);
// its read errors propagate.
template <typename TStream>
TMD5Digest MD5Stream(TStream& Stream, size_t BlockSize = 65536) {
  return BlockDigestStream(Stream, BlockSize, MD5Init, MD5Update, MD5Final);
}

// Opens the file for reading without sharing (this fails while another handle to it is open) and digests
// it in blocks of 4,096 bytes. Raises the file API's errors (platform::EFileError and descendants).
TMD5Digest MD5File(const std::string& FileName);

// 32 upper-case hexadecimal digits.
std::string MD5DigestToStr(const TMD5Digest& Digest);

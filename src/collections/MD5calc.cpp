/*
 * Computes MD5 digests. MD5Init, MD5Update and MD5Final hand block buffering and padding to
 * BlockDigestUpdate and BlockDigestPad, passing them the block functions of this file, which take
 * whole 64-byte blocks. MD5BlocksOf runs the 64 steps either on plain words for one message or on
 * TWordPair lanes for two messages, so MD5UpdateBoth digests two messages over the same bytes in
 * one pass. A context must be initialised before it is fed, and MD5Final leaves it initialised
 * again, so one context can digest several messages in a row.
 */
#include "collections/MD5calc.h"

#include <bit>
#include <cstring>

#include "platform/FileStream.h"

// Word reads message words by copying native bytes, and MD5Final copies the state words out as
// bytes. Both give the little-endian order MD5 prescribes only on a little-endian processor.
static_assert(std::endian::native == std::endian::little, "digest words are read and stored little-endian");

namespace {

// Reads word index 0 to 15 of a 64-byte block. The memcpy accepts a block at any alignment.
inline uint32_t Word(const uint8_t* block, int index) {
  uint32_t value;
  std::memcpy(&value, block + 4 * index, 4);
  return value;
}

// Two messages digested side by side over the same bytes: MD5 waits on each step's result, so a second,
// independent chain of steps fills the processor's idle units and costs little more than the first. Packed
// into vector registers the two chains would be slower than one after the other (vector rotations take
// three instructions), so the compiler is told to keep them apart.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
// One lane per message. Only the state is doubled: both messages read the same block, so the
// message word and constant stay single uint32_t values, and operator+ with a uint32_t adds them
// to both lanes.
struct TWordPair {
  uint32_t First;
  uint32_t Second;
};
inline TWordPair operator+(TWordPair x, TWordPair y) { return {x.First + y.First, x.Second + y.Second}; }
inline TWordPair operator+(TWordPair x, uint32_t y) { return {x.First + y, x.Second + y}; }
inline TWordPair operator^(TWordPair x, TWordPair y) { return {x.First ^ y.First, x.Second ^ y.Second}; }
inline TWordPair operator&(TWordPair x, TWordPair y) { return {x.First & y.First, x.Second & y.Second}; }
inline TWordPair operator|(TWordPair x, TWordPair y) { return {x.First | y.First, x.Second | y.Second}; }
inline TWordPair operator~(TWordPair x) { return {~x.First, ~x.Second}; }
inline TWordPair& operator+=(TWordPair& x, TWordPair y) { return x = x + y; }
inline TWordPair& operator+=(TWordPair& x, uint32_t y) { return x = x + y; }
inline uint32_t Rotl(uint32_t x, int shift) { return std::rotl(x, shift); }
inline TWordPair Rotl(TWordPair x, int shift) {
  return {std::rotl(x.First, shift), std::rotl(x.Second, shift)};
}

// Each step adds the message word and constant first and the round function last, so that only the
// function's final operation waits for the previous step's result. G's two terms never share a bit, so
// they are added separately instead of or-ed: the term that does not depend on b is ready early.
template <typename TWord>
inline void StepF(TWord& a, TWord b, TWord c, TWord d, uint32_t word, uint32_t constant, int shift) {
  // word + constant is summed as a plain uint32_t before it is added, so with TWordPair it is
  // computed once for both lanes.
  a += word + constant;
  a += d ^ (b & (c ^ d));
  // All additions wrap modulo 2^32, and the rotation carries the high bits round to the low end:
  // 0x80000001 rotated by 7 gives 0x000000C0.
  a = Rotl(a, shift) + b;
}

template <typename TWord>
inline void StepG(TWord& a, TWord b, TWord c, TWord d, uint32_t word, uint32_t constant, int shift) {
  a += word + constant;
  // Each bit of d chooses between c (where d is 0) and b (where d is 1).
  a += ~d & c;
  a += d & b;
  a = Rotl(a, shift) + b;
}

template <typename TWord>
inline void StepH(TWord& a, TWord b, TWord c, TWord d, uint32_t word, uint32_t constant, int shift) {
  a += word + constant;
  // The parity of the three words, bit by bit.
  a += b ^ c ^ d;
  a = Rotl(a, shift) + b;
}

template <typename TWord>
inline void StepI(TWord& a, TWord b, TWord c, TWord d, uint32_t word, uint32_t constant, int shift) {
  a += word + constant;
  // ~d is complemented per lane, so the pair form gives the same result as two separate steps.
  a += c ^ (b | ~d);
  a = Rotl(a, shift) + b;
}

// Digests blockCount 64-byte blocks into state; data must hold 64 * blockCount bytes. The state
// stays in locals for the whole run and is written back once at the end, so with blockCount 0 it
// is written back unchanged.
template <typename TWord>
void MD5BlocksOf(TWord state[4], const uint8_t* data, size_t blockCount) {
  TWord a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blockCount > 0; --blockCount, data += 64) {
    // These copies feed the end of the block, where the block's input state is added to its
    // output.
    const TWord a0 = a, b0 = b, c0 = c, d0 = d;
    const uint8_t* x = data;

    // Each call passes a, b, c, d rotated one place, so the word just updated becomes b of the
    // next step without moving any value. Round one reads the words in order 0 to 15.
    StepF(a, b, c, d, Word(x, 0), 0xd76aa478, 7);
    StepF(d, a, b, c, Word(x, 1), 0xe8c7b756, 12);
    StepF(c, d, a, b, Word(x, 2), 0x242070db, 17);
    StepF(b, c, d, a, Word(x, 3), 0xc1bdceee, 22);
    StepF(a, b, c, d, Word(x, 4), 0xf57c0faf, 7);
    StepF(d, a, b, c, Word(x, 5), 0x4787c62a, 12);
    StepF(c, d, a, b, Word(x, 6), 0xa8304613, 17);
    StepF(b, c, d, a, Word(x, 7), 0xfd469501, 22);
    StepF(a, b, c, d, Word(x, 8), 0x698098d8, 7);
    StepF(d, a, b, c, Word(x, 9), 0x8b44f7af, 12);
    StepF(c, d, a, b, Word(x, 10), 0xffff5bb1, 17);
    StepF(b, c, d, a, Word(x, 11), 0x895cd7be, 22);
    StepF(a, b, c, d, Word(x, 12), 0x6b901122, 7);
    StepF(d, a, b, c, Word(x, 13), 0xfd987193, 12);
    StepF(c, d, a, b, Word(x, 14), 0xa679438e, 17);
    StepF(b, c, d, a, Word(x, 15), 0x49b40821, 22);

    // Round two reads word (1 + 5i) mod 16 at step i: 1, 6, 11, 0 and so on.
    StepG(a, b, c, d, Word(x, 1), 0xf61e2562, 5);
    StepG(d, a, b, c, Word(x, 6), 0xc040b340, 9);
    StepG(c, d, a, b, Word(x, 11), 0x265e5a51, 14);
    StepG(b, c, d, a, Word(x, 0), 0xe9b6c7aa, 20);
    StepG(a, b, c, d, Word(x, 5), 0xd62f105d, 5);
    StepG(d, a, b, c, Word(x, 10), 0x02441453, 9);
    StepG(c, d, a, b, Word(x, 15), 0xd8a1e681, 14);
    StepG(b, c, d, a, Word(x, 4), 0xe7d3fbc8, 20);
    StepG(a, b, c, d, Word(x, 9), 0x21e1cde6, 5);
    StepG(d, a, b, c, Word(x, 14), 0xc33707d6, 9);
    StepG(c, d, a, b, Word(x, 3), 0xf4d50d87, 14);
    StepG(b, c, d, a, Word(x, 8), 0x455a14ed, 20);
    StepG(a, b, c, d, Word(x, 13), 0xa9e3e905, 5);
    StepG(d, a, b, c, Word(x, 2), 0xfcefa3f8, 9);
    StepG(c, d, a, b, Word(x, 7), 0x676f02d9, 14);
    StepG(b, c, d, a, Word(x, 12), 0x8d2a4c8a, 20);

    // Round three reads word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
    StepH(a, b, c, d, Word(x, 5), 0xfffa3942, 4);
    StepH(d, a, b, c, Word(x, 8), 0x8771f681, 11);
    StepH(c, d, a, b, Word(x, 11), 0x6d9d6122, 16);
    StepH(b, c, d, a, Word(x, 14), 0xfde5380c, 23);
    StepH(a, b, c, d, Word(x, 1), 0xa4beea44, 4);
    StepH(d, a, b, c, Word(x, 4), 0x4bdecfa9, 11);
    StepH(c, d, a, b, Word(x, 7), 0xf6bb4b60, 16);
    StepH(b, c, d, a, Word(x, 10), 0xbebfbc70, 23);
    StepH(a, b, c, d, Word(x, 13), 0x289b7ec6, 4);
    StepH(d, a, b, c, Word(x, 0), 0xeaa127fa, 11);
    StepH(c, d, a, b, Word(x, 3), 0xd4ef3085, 16);
    StepH(b, c, d, a, Word(x, 6), 0x04881d05, 23);
    StepH(a, b, c, d, Word(x, 9), 0xd9d4d039, 4);
    StepH(d, a, b, c, Word(x, 12), 0xe6db99e5, 11);
    StepH(c, d, a, b, Word(x, 15), 0x1fa27cf8, 16);
    StepH(b, c, d, a, Word(x, 2), 0xc4ac5665, 23);

    // Round four reads word 7i mod 16: 0, 7, 14, 5 and so on.
    StepI(a, b, c, d, Word(x, 0), 0xf4292244, 6);
    StepI(d, a, b, c, Word(x, 7), 0x432aff97, 10);
    StepI(c, d, a, b, Word(x, 14), 0xab9423a7, 15);
    StepI(b, c, d, a, Word(x, 5), 0xfc93a039, 21);
    StepI(a, b, c, d, Word(x, 12), 0x655b59c3, 6);
    StepI(d, a, b, c, Word(x, 3), 0x8f0ccc92, 10);
    StepI(c, d, a, b, Word(x, 10), 0xffeff47d, 15);
    StepI(b, c, d, a, Word(x, 1), 0x85845dd1, 21);
    StepI(a, b, c, d, Word(x, 8), 0x6fa87e4f, 6);
    StepI(d, a, b, c, Word(x, 15), 0xfe2ce6e0, 10);
    StepI(c, d, a, b, Word(x, 6), 0xa3014314, 15);
    StepI(b, c, d, a, Word(x, 13), 0x4e0811a1, 21);
    StepI(a, b, c, d, Word(x, 4), 0xf7537e82, 6);
    StepI(d, a, b, c, Word(x, 11), 0xbd3af235, 10);
    StepI(c, d, a, b, Word(x, 2), 0x2ad7d2bb, 15);
    StepI(b, c, d, a, Word(x, 9), 0xeb86d391, 21);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

// The single-message block function that MD5Update and MD5Final hand to the shared buffering and
// padding code.
void MD5Blocks(uint32_t state[4], const uint8_t* data, size_t blockCount) {
  MD5BlocksOf(state, data, blockCount);
}

// Packs the two states lane by lane, digests once and unpacks. A single data pointer serves both
// messages, so both must be at the same block boundary.
void MD5BlocksBoth(uint32_t first[4], uint32_t second[4], const uint8_t* data, size_t blockCount) {
  TWordPair state[4];
  for (int i = 0; i < 4; ++i) state[i] = {first[i], second[i]};
  MD5BlocksOf(state, data, blockCount);
  for (int i = 0; i < 4; ++i) {
    first[i] = state[i].First;
    second[i] = state[i].Second;
  }
}

}  // namespace

// Length counts the bytes fed so far, so a new message starts at 0.
void MD5Init(TMD5Context& Context) {
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.Length = 0;
}

void MD5Update(TMD5Context& Context, const void* Data, size_t Size) {
  BlockDigestUpdate(Context, Data, Size, MD5Blocks);
}

void MD5UpdateBoth(TMD5Context& First, TMD5Context& Second, const void* Data, size_t Size) {
  BlockDigestUpdateBoth(First, Second, Data, Size, MD5Blocks, MD5BlocksBoth);
}

TMD5Digest MD5Final(TMD5Context& Context) {
  // The message length in bits, little-endian.
  BlockDigestPad(Context, Context.Length * 8, MD5Blocks);

  // The state words are copied in native order. On the little-endian processor this gives the
  // standard digest bytes, with word A first.
  TMD5Digest digest;
  std::memcpy(digest.Bytes, Context.State, 16);
  MD5Init(Context);
  return digest;
}

// A one-shot digest on a local context; Size 0 gives the digest of the empty message.
TMD5Digest MD5Buffer(const void* Data, size_t Size) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, Data, Size);
  return MD5Final(context);
}

TMD5Digest MD5File(const std::string& FileName) {
  // Read-only and not shared, so the digest cannot run while another handle may change the file.
  platform::FileStream stream(FileName,
                              platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                     platform::FileDisposition::OpenExisting});
  return MD5Stream(stream, 4096);
}

// Writes two digits per byte, high nibble first: a byte 0x3F becomes "3F". The 16 bytes fill all
// 32 characters, so every '0' of the fill is overwritten.
std::string MD5DigestToStr(const TMD5Digest& Digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[Digest.Bytes[i] >> 4];
    text[2 * i + 1] = kDigits[Digest.Bytes[i] & 15];
  }
  return text;
}

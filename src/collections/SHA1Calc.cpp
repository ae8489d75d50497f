#include "collections/SHA1Calc.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/FileStream.h"

static_assert(std::endian::native == std::endian::little,
              "digest words are kept as native little-endian words");

namespace {

using TBlockFunction = void (*)(uint32_t state[5], const uint8_t* data, size_t blockCount);

inline uint32_t BigEndianWord(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return __builtin_bswap32(value);
}

template <int Round>
inline uint32_t RoundFunction(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (Round == 0) return d ^ (b & (c ^ d));
  if constexpr (Round == 2) return (b & c) | (d & (b | c));
  return b ^ c ^ d;
}

constexpr uint32_t kRoundConstants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// Step I of 80. The five working words change roles by index instead of being moved, and the message
// schedule keeps only the last 16 words; once unrolled, every index is a constant and all stay in registers.
template <int I>
inline void PortableStep(uint32_t (&v)[5], uint32_t (&w)[16], const uint8_t* block) {
  constexpr int Round = I / 20;
  uint32_t word;
  if constexpr (I < 16) {
    word = w[I] = BigEndianWord(block + 4 * I);
  } else {
    word = w[I % 16] = std::rotl(w[(I + 13) % 16] ^ w[(I + 8) % 16] ^ w[(I + 2) % 16] ^ w[I % 16], 1);
  }
  const uint32_t a = v[(80 - I) % 5];
  uint32_t& b = v[(81 - I) % 5];
  const uint32_t c = v[(82 - I) % 5], d = v[(83 - I) % 5];
  uint32_t& e = v[(84 - I) % 5];
  e += std::rotl(a, 5) + RoundFunction<Round>(b, c, d) + kRoundConstants[Round] + word;
  b = std::rotl(b, 30);
}

template <int... I>
inline void PortableSteps(std::integer_sequence<int, I...>, uint32_t (&v)[5], uint32_t (&w)[16],
                          const uint8_t* block) {
  (PortableStep<I>(v, w, block), ...);
}

void PortableBlocks(uint32_t state[5], const uint8_t* data, size_t blockCount) {
  for (; blockCount > 0; --blockCount, data += 64) {
    uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
    uint32_t w[16];
    PortableSteps(std::make_integer_sequence<int, 80>(), v, w, data);
    for (int i = 0; i < 5; ++i) state[i] += v[i];
  }
}

#define VELLORAN_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four steps with the schedule words W[G], held in w[G % 4], for each of N messages fed the same bytes.
// The E input of a group comes from the A word before the previous group (sha1nexte); group 0 adds E to its
// words directly. After the steps, W[G] advances the schedule of the next three groups, W[n] =
// sha1msg2(sha1msg1(W[n-4], W[n-3]) ^ W[n-2], W[n-1]); placing that work behind the rounds keeps it from
// delaying the round chain. The messages share the schedule, and their round chains, which wait on each
// round's result, run side by side.
template <int G, int N>
VELLORAN_SHA_TARGET __attribute__((always_inline)) inline void ShaGroup(__m128i (&abcd)[N],
                                                                        __m128i (&previous)[N], __m128i w[4],
                                                                        const __m128i (&e0)[N],
                                                                        const uint8_t* next,
                                                                        __m128i byteReverse) {
  for (int k = 0; k < N; ++k) {
    __m128i e;
    if constexpr (G == 0) {
      e = _mm_add_epi32(e0[k], w[0]);
    } else {
      e = _mm_sha1nexte_epu32(previous[k], w[G % 4]);
    }
    previous[k] = abcd[k];
    abcd[k] = _mm_sha1rnds4_epu32(abcd[k], e, G / 5);
  }

  if constexpr (G >= 3 && G + 1 < 20) w[(G + 1) % 4] = _mm_sha1msg2_epu32(w[(G + 1) % 4], w[G % 4]);
  if constexpr (G >= 2 && G + 2 < 20) w[(G + 2) % 4] = _mm_xor_si128(w[(G + 2) % 4], w[G % 4]);
  if constexpr (G >= 1 && G + 3 < 20) w[(G + 3) % 4] = _mm_sha1msg1_epu32(w[(G + 3) % 4], w[G % 4]);
  // The last groups no longer need their words: load the next block's in their place, ahead of its rounds.
  if constexpr (G >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + 16 * (G % 4)));
    w[G % 4] = _mm_shuffle_epi8(bytes, byteReverse);
  }
}

template <int N, int... G>
VELLORAN_SHA_TARGET __attribute__((always_inline)) inline void ShaGroups(
    std::integer_sequence<int, G...>, __m128i (&abcd)[N], __m128i (&previous)[N], __m128i w[4],
    const __m128i (&e0)[N], const uint8_t* next, __m128i byteReverse) {
  (ShaGroup<G, N>(abcd, previous, w, e0, next, byteReverse), ...);
}

template <int N>
VELLORAN_SHA_TARGET void ShaExtensionBlocksOf(uint32_t* const (&states)[N], const uint8_t* data,
                                              size_t blockCount) {
  if (blockCount == 0) return;  // the first block's words are read before the loop
  // The instructions keep A in the highest lane and read message words big-endian.
  const __m128i byteReverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd[N], e0[N];
  for (int k = 0; k < N; ++k) {
    abcd[k] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[k])), 0x1b);
    e0[k] = _mm_set_epi32(static_cast<int>(states[k][4]), 0, 0, 0);
  }

  __m128i w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteReverse);
  }
  for (; blockCount > 0; --blockCount, data += 64) {
    const uint8_t* next = blockCount > 1 ? data + 64 : data;  // the last block reloads itself harmlessly
    __m128i abcdSaved[N], previous[N];
    for (int k = 0; k < N; ++k) abcdSaved[k] = previous[k] = abcd[k];
    ShaGroups(std::make_integer_sequence<int, 20>(), abcd, previous, w, e0, next, byteReverse);
    for (int k = 0; k < N; ++k) {
      e0[k] = _mm_sha1nexte_epu32(previous[k], e0[k]);
      abcd[k] = _mm_add_epi32(abcd[k], abcdSaved[k]);
    }
  }

  for (int k = 0; k < N; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[k]), _mm_shuffle_epi32(abcd[k], 0x1b));
    states[k][4] = static_cast<uint32_t>(_mm_extract_epi32(e0[k], 3));
  }
}

void ShaExtensionBlocks(uint32_t state[5], const uint8_t* data, size_t blockCount) {
  uint32_t* const states[1] = {state};
  ShaExtensionBlocksOf<1>(states, data, blockCount);
}

void ShaExtensionBlocksBoth(uint32_t first[5], uint32_t second[5], const uint8_t* data, size_t blockCount) {
  uint32_t* const states[2] = {first, second};
  ShaExtensionBlocksOf<2>(states, data, blockCount);
}

bool ProcessorHasShaExtensions() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = ecx & bit_SSSE3, sse41 = ecx & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & bit_SHA);
}

std::atomic<TSHA1Engine>& EngineInUse() {
  static std::atomic<TSHA1Engine> engine{ProcessorHasShaExtensions() ? TSHA1Engine::ShaExtensions
                                                                     : TSHA1Engine::Portable};
  return engine;
}

TBlockFunction BlockFunction() {
  return EngineInUse().load(std::memory_order_relaxed) == TSHA1Engine::ShaExtensions ? ShaExtensionBlocks
                                                                                     : PortableBlocks;
}

}  // namespace

void SHA1Init(TSHA1Context& Context) {
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.State[4] = 0xc3d2e1f0;
  Context.Length = 0;
}

void SHA1Update(TSHA1Context& Context, const void* Data, size_t Size) {
  BlockDigestUpdate(Context, Data, Size, BlockFunction());
}

void SHA1UpdateBoth(TSHA1Context& First, TSHA1Context& Second, const void* Data, size_t Size) {
  // The portable block function gains nothing from two messages side by side.
  const bool extensions = EngineInUse().load(std::memory_order_relaxed) == TSHA1Engine::ShaExtensions;
  BlockDigestUpdateBoth(First, Second, Data, Size, BlockFunction(),
                        extensions ? ShaExtensionBlocksBoth : nullptr);
}

TSHA1Digest SHA1Final(TSHA1Context& Context) {
  // The message length in bits, big-endian.
  BlockDigestPad(Context, __builtin_bswap64(Context.Length * 8), BlockFunction());

  const TSHA1Digest digest{Context.State[0], Context.State[1], Context.State[2], Context.State[3],
                           Context.State[4]};
  SHA1Init(Context);
  return digest;
}

TSHA1Digest SHA1Buffer(const void* Data, size_t Size) {
  TSHA1Context context;
  SHA1Init(context);
  SHA1Update(context, Data, Size);
  return SHA1Final(context);
}

TSHA1Digest SHA1File(const std::string& FileName) {
  // Read-only and not shared, so the digest cannot run while another handle may change the file.
  platform::FileStream stream(FileName,
                              platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                     platform::FileDisposition::OpenExisting});
  return SHA1Stream(stream, 65536);
}

std::string SHA1DigestToStr(const TSHA1Digest& Digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint32_t words[5] = {Digest.A, Digest.B, Digest.C, Digest.D, Digest.E};
  std::string text(40, '0');
  for (int i = 0; i < 40; ++i) text[i] = kDigits[(words[i / 8] >> (28 - 4 * (i % 8))) & 15];
  return text;
}

bool SHA1EngineAvailable(TSHA1Engine Engine) {
  return Engine == TSHA1Engine::Portable || ProcessorHasShaExtensions();
}

bool SHA1EngineSelect(TSHA1Engine Engine) {
  if (!SHA1EngineAvailable(Engine)) return false;
  EngineInUse().store(Engine, std::memory_order_relaxed);
  return true;
}

TSHA1Engine SHA1EngineInUse() { return EngineInUse().load(std::memory_order_relaxed); }

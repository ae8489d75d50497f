#include "container/StreamEncryptionClass.h"

#include <array>

namespace {

static_assert((StreamEncryptionK & 0x78000000u) == 0 && (StreamEncryptionK & 0x80000000u) != 0,
              "the word-wise generator needs the feedback x^31 + x^3 + 1");

// Output bits 1, 2, 3, ... repeat with this period (the trinomial is primitive), so byte numbers from 1 on
// repeat with it too.
constexpr uint64_t SequencePeriod = 0x7FFFFFFFu;

// One step of the generator as defined: yields the lowest bit and moves the state.
constexpr uint32_t GeneratorStep(uint32_t& state) {
  const uint32_t bit = state & 1u;
  const uint32_t feedback = ((state << 30) & StreamEncryptionK) ^ ((state << 27) & StreamEncryptionK);
  state = (state >> 1) | feedback;
  return bit;
}

// Output bits 0 to 127, bit n at bit n % 64 of word n / 64. Later words follow from the recurrence
// b[j] = b[j - 112] ^ b[j - 124] (the trinomial raised to the fourth power), valid from bit 125 on.
constexpr std::array<uint64_t, 2> FirstWords() {
  std::array<uint64_t, 2> words{0, 0};
  uint32_t state = StreamEncryptionK;
  for (unsigned n = 0; n < 128; ++n) words[n / 64] |= static_cast<uint64_t>(GeneratorStep(state)) << (n % 64);
  return words;
}
constexpr std::array<uint64_t, 2> FirstWordsValue = FirstWords();

// Bit n of a word becomes bit 7 - n % 8 of its byte: the first bit of a byte is its most significant one.
inline void WordToBytes(uint64_t w, uint8_t* out) {
  w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
  w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
  w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(w >> (8 * i));
}

}  // namespace

TStreamEncryption::TSequence::TSequence(uint64_t firstByte) {
  if (firstByte > 0) firstByte = 1 + (firstByte - 1) % SequencePeriod;
  for (uint64_t words = firstByte / 8; words > 0; --words) NextWord();
  if (firstByte % 8 != 0) {
    WordToBytes(NextWord(), pending_);
    pendingUsed_ = firstByte % 8;
  }
}

uint64_t TStreamEncryption::TSequence::NextWord() {
  uint64_t word;
  if (wordIndex_ < FirstWordsValue.size()) {
    word = FirstWordsValue[wordIndex_];
  } else {
    const uint64_t older = previousWords_[0];
    const uint64_t newer = previousWords_[1];
    word = ((older >> 4) | (newer << 60)) ^ ((older >> 16) | (newer << 48));
  }
  previousWords_[0] = previousWords_[1];
  previousWords_[1] = word;
  ++wordIndex_;
  return word;
}

void TStreamEncryption::TSequence::Read(uint8_t* out, size_t count) {
  while (count > 0 && pendingUsed_ < sizeof(pending_)) {
    *out++ = pending_[pendingUsed_++];
    --count;
  }
  for (; count >= 8; count -= 8, out += 8) WordToBytes(NextWord(), out);
  if (count > 0) {
    WordToBytes(NextWord(), pending_);
    for (pendingUsed_ = 0; pendingUsed_ < count; ++pendingUsed_) out[pendingUsed_] = pending_[pendingUsed_];
  }
}

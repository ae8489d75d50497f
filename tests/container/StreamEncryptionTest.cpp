/*
 * Tests the scrambling sequence of TStreamEncryptionRAW and the file scrambler
 * TStreamEncryptionDecrypt that uses it. ReferenceBytes computes the sequence bit by bit from the
 * shift register and serves as the yardstick. Fill asks the class for length bytes after skipping
 * skip bytes. The scrambler XORs each byte of the file with the continuous sequence, so running it
 * twice with the same skip restores the file; the round-trip test relies on this.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/FileSizeLimit.h"
#include "container/StreamEncryptionDecryptClass.h"
#include "container/StreamEncryptionRAWClass.h"
#include "platform/FileApi.h"
#include "support/TempDir.h"

namespace {

// The generator exactly as defined, one bit per step, as an independent reference.
std::vector<uint8_t> ReferenceBytes(uint64_t skip, size_t count) {
  std::vector<uint8_t> bytes;
  uint32_t s = StreamEncryptionK;
  uint8_t current = 0;
  for (uint64_t bitNumber = 0; bytes.size() < count; ++bitNumber) {
    // Bits are gathered most significant first: the state's low bit is shifted in from the right.
    current = static_cast<uint8_t>((current << 1) | (s & 1u));
    // The state shifted by 30 and by 27, each masked with StreamEncryptionK and then XORed, gives
    // the bits that enter at the top as the state shifts right.
    const uint32_t f = ((s << 30) & StreamEncryptionK) ^ ((s << 27) & StreamEncryptionK);
    s = (s >> 1) | f;
    // Every eighth bit closes a byte. Bytes numbered below skip are still generated and then
    // dropped, so the state advances through them.
    if (bitNumber % 8 == 7) {
      if (bitNumber / 8 >= skip) bytes.push_back(current);
      current = 0;
    }
  }
  return bytes;
}

std::vector<uint8_t> Fill(uint32_t length, int64_t skip) {
  TStreamEncryptionRAW raw;
  // Type 1 is the only algorithm type these tests accept; types 0 and 2 give code 6.
  raw.SetBuildInAlhorutmType(1);
  raw.SetLengthWhole(length);
  raw.SetSkipSequenceBytes(skip);
  std::vector<uint8_t> bytes;
  uint32_t code = 99;
  EXPECT_TRUE(raw.ArrayFill(bytes, code));
  EXPECT_EQ(code, 0u);
  return bytes;
}

TEST(StreamEncryptionRAW, SkipTenOverlapsSkipZero) {
  const auto first = Fill(1024, 0);
  const auto skipped = Fill(1024, 10);
  ASSERT_EQ(first.size(), 1024u);
  ASSERT_EQ(skipped.size(), 1024u);
  EXPECT_EQ(first, ReferenceBytes(0, 1024));
  // Skipping 10 bytes shifts the output by 10: the first 1014 skipped bytes equal bytes 10 to 1023
  // of the unskipped run.
  EXPECT_TRUE(std::equal(skipped.begin(), skipped.begin() + 1014, first.begin() + 10));
  // A second fill with the same settings gives the same bytes.
  EXPECT_EQ(Fill(1024, 10), skipped);
}

TEST(StreamEncryptionRAW, DataArrayMatchesStepwiseGenerator) {
  // The product's array: every byte of the word-wise generator against the stepwise one.
  EXPECT_EQ(Fill(StreamEncryptionDataLengthWhole, StreamEncryptionDataSkipSequenceBytes),
            ReferenceBytes(StreamEncryptionDataSkipSequenceBytes, StreamEncryptionDataLengthWhole));
  // Odd skips and lengths exercise the byte pieces around whole words.
  for (int64_t skip : {1, 7, 9, 15, 17}) EXPECT_EQ(Fill(13, skip), ReferenceBytes(skip, 13)) << skip;
}

TEST(StreamEncryptionRAW, OutputRepeatsWithThePeriodOfTheTrinomial) {
  // Bytes from number 1 on repeat every 2^31 - 1 bytes; computed here without any shortcut.
  const int64_t period = 0x7FFFFFFF;
  // late starts at byte 2^31 - 1, so late[1] is byte 2^31, which must equal byte 1, the first byte
  // of early.
  const auto late = Fill(9, period);
  const auto early = Fill(8, 1);
  EXPECT_TRUE(std::equal(early.begin(), early.end(), late.begin() + 1));
  // 3 * period + 1 is byte 1 moved on by three whole periods, so it lands on the same bytes as
  // early.
  EXPECT_EQ(Fill(8, 3 * period + 1), early);
}

TEST(StreamEncryptionRAW, RefusesWhatItCannotFill) {
  struct Case {
    uint32_t type, length;
    int64_t skip;
    uint32_t code;
  };
  // Type 0 or 2 gives code 6; a zero length or a negative skip gives code 7.
  for (const Case& c : {Case{0, 16, 0, 6}, Case{2, 16, 0, 6}, Case{1, 0, 0, 7}, Case{1, 16, -1, 7}}) {
    TStreamEncryptionRAW raw;
    raw.SetBuildInAlhorutmType(c.type);
    raw.SetLengthWhole(c.length);
    raw.SetSkipSequenceBytes(c.skip);
    // Starting with a non-empty vector checks that a refusal clears it.
    std::vector<uint8_t> bytes(5, 1);
    uint32_t code = 0;
    EXPECT_FALSE(raw.ArrayFill(bytes, code));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The code of one scrambling; reason, when given, receives its LastErrorText.
uint32_t Decrypt(const std::string& source, const std::string& target, int64_t skip = 0, uint32_t type = 1,
                 std::string* reason = nullptr) {
  TStreamEncryptionDecrypt decrypt;
  decrypt.SetBuildInAlhorutmType(type);
  decrypt.SetSkipSequenceBytes(skip);
  decrypt.SetFileFullPathEncryptSource(source);
  decrypt.SetFileFullPathEncryptDestanation(target);
  uint32_t code = 99;
  // DecryptNow must return true exactly when the code is 0.
  const bool result = decrypt.DecryptNow(code);
  EXPECT_EQ(result, code == 0);
  if (reason != nullptr) *reason = decrypt.LastErrorText();
  return code;
}

TEST(StreamEncryptionDecrypt, ThreeBytesRoundTrip) {
  testsupport::TempDir dir;
  WriteFileBytes(dir.File("plain"), "abc");
  ASSERT_EQ(Decrypt(dir.File("plain"), dir.File("scrambled")), 0u);
  const std::string scrambled = ReadFileBytes(dir.File("scrambled"));
  ASSERT_EQ(scrambled.size(), 3u);
  // Three bytes are enough to see the data change. Running the scrambler again with the same skip
  // undoes it, because XOR with the same bytes cancels.
  EXPECT_NE(scrambled, "abc");
  ASSERT_EQ(Decrypt(dir.File("scrambled"), dir.File("again")), 0u);
  EXPECT_EQ(ReadFileBytes(dir.File("again")), "abc");
}

TEST(StreamEncryptionDecrypt, SequenceRunsOnAcrossBlocks) {
  // 2.5 blocks: every byte is XOR-ed with the continuous sequence after the skip.
  testsupport::TempDir dir;
  // BlockLength * 5 / 2 makes the file span two full blocks and half a third, so the sequence must
  // carry on across block boundaries rather than restart.
  const size_t length = TStreamEncryptionDecrypt::BlockLength * 5 / 2;
  std::string plain(length, '\0');
  for (size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(i * 7 + i / 1000);
  WriteFileBytes(dir.File("plain"), plain);
  ASSERT_EQ(Decrypt(dir.File("plain"), dir.File("scrambled"), 12345), 0u);
  const std::vector<uint8_t> sequence = Fill(static_cast<uint32_t>(length), 12345);
  const std::string scrambled = ReadFileBytes(dir.File("scrambled"));
  ASSERT_EQ(scrambled.size(), length);
  for (size_t i = 0; i < length; ++i) {
    // Byte i of the output must equal plain byte i XOR sequence byte i, where the sequence from
    // Fill also starts after 12345 skipped bytes.
    ASSERT_EQ(static_cast<uint8_t>(scrambled[i]), static_cast<uint8_t>(plain[i]) ^ sequence[i]) << i;
  }
}

TEST(StreamEncryptionDecrypt, ErrorCodes) {
  testsupport::TempDir dir;
  WriteFileBytes(dir.File("plain"), "abc");
  WriteFileBytes(dir.File("taken"), "x");
  std::string reason;
  // Codes are 6 for an unknown algorithm type, 1 for a missing source, 2 for an existing target, 4
  // when the target cannot be created, 3 when the source cannot be opened, and 5 for a failed
  // write.
  EXPECT_EQ(Decrypt(dir.File("plain"), dir.File("out"), 0, 0), 6u);
  // A missing source leaves the reason empty.
  EXPECT_EQ(Decrypt(dir.File("missing"), dir.File("out"), 0, 1, &reason), 1u);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(Decrypt(dir.File("plain"), dir.File("taken")), 2u);
  EXPECT_EQ(Decrypt(dir.File("plain"), dir.File("no-such-folder/out"), 0, 1, &reason), 4u);
  EXPECT_EQ(reason.find("Cannot create " + dir.File("no-such-folder/out") + ": "), 0u) << reason;
  {
    platform::FileStream holder(dir.File("plain"), platform::fmOpenRead | platform::fmShareExclusive);
    EXPECT_EQ(Decrypt(dir.File("plain"), dir.File("out"), 0, 1, &reason), 3u);
    EXPECT_EQ(reason.find("Cannot open " + dir.File("plain") + ": "), 0u) << reason;
  }
  {
    WriteFileBytes(dir.File("big"), std::string(200000, 'b'));
    // Within this scope files are capped at 100000 bytes, so writing the 200000-byte output fails
    // with EFBIG instead of a signal. The reason is checked after the scope ends and the limit is
    // lifted.
    FileSizeLimit full(100000);
    EXPECT_EQ(Decrypt(dir.File("big"), dir.File("cut"), 0, 1, &reason), 5u);
  }
  EXPECT_NE(reason.find(dir.File("cut") + ": File too large"), std::string::npos) << reason;
  // None of the failing calls above left the file named out behind.
  EXPECT_FALSE(platform::FileExists(dir.File("out")));

  TStreamEncryptionDecrypt decrypt;
  // Without paths, DecryptNow still reports 6 rather than 1, so the algorithm type is checked
  // before the source file, and a default object's type is not an accepted one.
  EXPECT_FALSE(decrypt.DecryptNow());
  EXPECT_EQ(decrypt.LastErrorCode(), 6u);
}

}  // namespace

/*
 * Tests the MD5 and SHA-1 routines against published answers and OpenSSL, over whole buffers,
 * uneven incremental updates, two contexts fed by one UpdateBoth call, whole files and streams
 * read from their current position. Each check digests the same bytes both ways and compares the
 * upper-case hex text. The SHA-1 tests run once for each block function, selecting it in SetUp and
 * restoring the previous choice in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "collections/MD5calc.h"
#include "collections/OpenSSLDigests.h"
#include "collections/SHA1Calc.h"
#include "platform/FileStream.h"
#include "support/TempDir.h"

using namespace digeststest;
using testsupport::PatternBytes;

namespace {

struct KnownAnswer {
  std::string message;
  const char* digest;
};

const std::string kMillionA(1000000, 'a');

// Sizes around the 64-byte block and the 56-byte padding limit, and a few larger runs.
std::vector<size_t> BoundarySizes() {
  std::vector<size_t> sizes;
  // Every size up to 200 passes each 55, 56 and 64-byte remainder at least three times.
  for (size_t size = 0; size <= 200; ++size) sizes.push_back(size);
  // 1048576 + 55 ends with 55 bytes in its last block, the most that still leave room for the
  // padding and length in that block.
  for (size_t size : {255, 256, 257, 4095, 4096, 4097, 65535, 65536, 65537, 1048576 + 55})
    sizes.push_back(size);
  return sizes;
}

// Splits at odd points so that updates start and end inside blocks, span several, or are empty.
template <typename Context, typename Update>
void FeedInPieces(Context& context, Update update, const std::string& data) {
  // The 0 gives empty updates; 63, 65 and 129 start and end pieces inside blocks.
  static const size_t kPieces[] = {1, 0, 3, 55, 64, 7, 63, 65, 129, 1000, 13};
  size_t offset = 0;
  for (size_t i = 0; offset < data.size(); ++i) {
    // The last piece is cut to what remains. For example, 100 bytes are fed as 1, 0, 3, 55 and
    // then 41, and an empty message gets no update at all.
    const size_t piece = std::min(kPieces[i % std::size(kPieces)], data.size() - offset);
    update(context, data.data() + offset, piece);
    offset += piece;
  }
}

// Two messages fed different bytes before, then the same bytes together, each against OpenSSL. What each
// was fed before: block-aligned alike, inside a block alike, and out of step.
template <typename TContext, typename TInit, typename TUpdate, typename TUpdateBoth, typename TFinal,
          typename TText, typename TOpenSSL>
void ExpectTwoMessagesMatch(TInit Init, TUpdate Update, TUpdateBoth UpdateBoth, TFinal Final, TText Text,
                            TOpenSSL OpenSSL) {
  // 1048576 is 16384 whole blocks. 71 and 127 are 7 and 63 past a block edge, in step with 7 and
  // 63. The pairs 5 and 6, and 0 and 65, leave the two contexts at different offsets within a
  // block.
  const std::pair<size_t, size_t> fedBefore[] = {{0, 0},    {1048576, 0}, {7, 71},
                                                 {63, 127}, {5, 6},       {0, 64 + 1}};
  for (const auto& [firstBefore, secondBefore] : fedBefore) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{57}, size_t{64}, size_t{1000}, size_t{524288 + 3}}) {
      // Different seeds give each message its own bytes before the shared part.
      const std::string first = PatternBytes(firstBefore, 1), second = PatternBytes(secondBefore, 2);
      const std::string shared = PatternBytes(size, 3);
      TContext a, b;
      Init(a);
      Init(b);
      Update(a, first.data(), first.size());
      Update(b, second.data(), second.size());
      // A single call feeds the shared bytes to both contexts. Each result must match OpenSSL's
      // digest of that message's full bytes.
      UpdateBoth(a, b, shared.data(), shared.size());
      SCOPED_TRACE(std::to_string(firstBefore) + "+" + std::to_string(secondBefore) + " then " +
                   std::to_string(size));
      EXPECT_EQ(Text(Final(a)), OpenSSL(first + shared));
      EXPECT_EQ(Text(Final(b)), OpenSSL(second + shared));
    }
  }
}

}  // namespace

TEST(MD5calc, KnownAnswers) {
  // RFC 1321 test suite, plus a million "a".
  const KnownAnswer answers[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {kMillionA, "7707D6AE4E027C70EEA2A935C2296F21"},
  };
  for (const KnownAnswer& answer : answers) {
    EXPECT_EQ(MD5DigestToStr(MD5Buffer(answer.message.data(), answer.message.size())), answer.digest)
        << "message of " << answer.message.size() << " bytes";
  }
}

TEST(MD5calc, MatchesOpenSSLWholeAndIncremental) {
  for (size_t size : BoundarySizes()) {
    // The seed is the size, so each size gets a different pattern.
    const std::string data = PatternBytes(size, size);
    const std::string expected = OpenSSLMD5(data);
    // ASSERT stops the loop at the first failing size, so the report shows the smallest broken
    // length.
    ASSERT_EQ(MD5DigestToStr(MD5Buffer(data.data(), data.size())), expected) << size << " bytes";

    TMD5Context context;
    MD5Init(context);
    FeedInPieces(context, MD5Update, data);
    ASSERT_EQ(MD5DigestToStr(MD5Final(context)), expected) << size << " bytes in pieces";
    // Final leaves the context ready for the next message.
    MD5Update(context, "abc", 3);
    ASSERT_EQ(MD5DigestToStr(MD5Final(context)), "900150983CD24FB0D6963F7D28E17F72");
  }
}

TEST(MD5calc, TwoMessagesFedTheSameBytesTogetherMatchOpenSSL) {
  ExpectTwoMessagesMatch<TMD5Context>(MD5Init, MD5Update, MD5UpdateBoth, MD5Final, MD5DigestToStr,
                                      OpenSSLMD5);
}

TEST(MD5calc, DigestBytesAreInStandardOrder) {
  const TMD5Digest digest = MD5Buffer("abc", 3);
  // The bytes come in the order they are printed: MD5 of "abc" starts with 0x90 and ends with
  // 0x72.
  EXPECT_EQ(digest.Bytes[0], 0x90);
  EXPECT_EQ(digest.Bytes[15], 0x72);
}

// Every SHA-1 test runs once per block function, so the portable one is checked even on processors that
// have the SHA extensions.
class SHA1Calc : public testing::TestWithParam<TSHA1Engine> {
 protected:
  void SetUp() override {
    // Skipping is only for the engine that the processor cannot run. The previous selection is
    // saved so that TearDown puts it back for later tests.
    if (!SHA1EngineAvailable(GetParam())) GTEST_SKIP() << "the processor lacks the SHA extensions";
    saved_ = SHA1EngineInUse();
    ASSERT_TRUE(SHA1EngineSelect(GetParam()));
  }
  void TearDown() override { SHA1EngineSelect(saved_); }

 private:
  TSHA1Engine saved_ = TSHA1Engine::Portable;
};

TEST_P(SHA1Calc, KnownAnswers) {
  // FIPS 180 examples, the empty message and a million "a".
  const KnownAnswer answers[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {kMillionA, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const KnownAnswer& answer : answers) {
    EXPECT_EQ(SHA1DigestToStr(SHA1Buffer(answer.message.data(), answer.message.size())), answer.digest)
        << "message of " << answer.message.size() << " bytes";
  }
}

TEST_P(SHA1Calc, MatchesOpenSSLWholeAndIncremental) {
  for (size_t size : BoundarySizes()) {
    // The seed differs from the MD5 test so that the two tests use different bytes for the same
    // size.
    const std::string data = PatternBytes(size, size + 7);
    const std::string expected = OpenSSLSHA1(data);
    ASSERT_EQ(SHA1DigestToStr(SHA1Buffer(data.data(), data.size())), expected) << size << " bytes";

    TSHA1Context context;
    SHA1Init(context);
    FeedInPieces(context, SHA1Update, data);
    ASSERT_EQ(SHA1DigestToStr(SHA1Final(context)), expected) << size << " bytes in pieces";
    // Reusing the context after Final must give a fresh digest of "abc".
    SHA1Update(context, "abc", 3);
    ASSERT_EQ(SHA1DigestToStr(SHA1Final(context)), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  }
}

TEST_P(SHA1Calc, TwoMessagesFedTheSameBytesTogetherMatchOpenSSL) {
  ExpectTwoMessagesMatch<TSHA1Context>(SHA1Init, SHA1Update, SHA1UpdateBoth, SHA1Final, SHA1DigestToStr,
                                       OpenSSLSHA1);
}

TEST_P(SHA1Calc, DigestHoldsTheFinalHashWords) {
  const TSHA1Digest digest = SHA1Buffer("abc", 3);
  // A and E are the first and last 32-bit words, and they match the first and last eight hex
  // digits of the text.
  EXPECT_EQ(digest.A, 0xA9993E36u);
  EXPECT_EQ(digest.E, 0x9CD0D89Du);
}

INSTANTIATE_TEST_SUITE_P(Engines, SHA1Calc,
                         testing::Values(TSHA1Engine::Portable, TSHA1Engine::ShaExtensions),
                         [](const testing::TestParamInfo<TSHA1Engine>& test) {
                           // Names the instances Portable and ShaExtensions in the test output.
                           return test.param == TSHA1Engine::Portable ? "Portable" : "ShaExtensions";
                         });

TEST(DigestFiles, MatchOpenSSLAroundBlockBoundaries) {
  testsupport::TempDir dir;
  // Around the 64-byte block and the 4,096- and 65,536-byte read blocks.
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 4095, 4096, 4097, 65535, 65536, 65537, 200001}) {
    // A seed derived from the size gives each file its own bytes.
    const std::string data = PatternBytes(size, size * 11 + 5);
    const std::string path = dir.File(std::to_string(size) + ".bin");
    testsupport::WriteFileBytes(path, data);
    EXPECT_EQ(MD5DigestToStr(MD5File(path)), OpenSSLMD5(data)) << size;
    EXPECT_EQ(SHA1DigestToStr(SHA1File(path)), OpenSSLSHA1(data)) << size;
  }
}

TEST(DigestFiles, StreamIsDigestedFromItsPosition) {
  testsupport::TempDir dir;
  const std::string data = PatternBytes(10000, 77);
  const std::string path = dir.File("stream");
  testsupport::WriteFileBytes(path, data);

  platform::FileStream stream(path, platform::fmOpenRead | platform::fmShareDenyNone);
  stream.SetPosition(1000);
  // The digest covers the bytes from position 1000 to the end; the argument 333 does not shorten
  // it.
  EXPECT_EQ(MD5DigestToStr(MD5Stream(stream, 333)), OpenSSLMD5(data.substr(1000)));
  stream.SetPosition(9999);
  // At 9999 only the last byte remains.
  EXPECT_EQ(SHA1DigestToStr(SHA1Stream(stream)), OpenSSLSHA1(data.substr(9999)));
}

TEST(DigestFiles, MissingFileRaisesTheFileError) {
  testsupport::TempDir dir;
  // A missing file raises the open error; it does not produce a digest.
  EXPECT_THROW(MD5File(dir.File("missing")), platform::EFOpenError);
  EXPECT_THROW(SHA1File(dir.File("missing")), platform::EFOpenError);
}

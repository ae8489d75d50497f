/*
 * Checks the identity records built for byte runs: their text form, their raw stored layout, their
 * ordering, and that a file's record matches its in-memory bytes. The buffer tests compare each
 * stored field against OpenSSL MD5 and SHA-1 digests at fixed byte offsets. The comparison test
 * pins the key order: size first, then MD5, then SHA-1, with Reserved ignored. The file tests run
 * both with and without a worker thread, and they check that opening fails when the file is
 * missing or already held open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "collections/AtomicUnitManager.h"
#include "collections/OpenSSLDigests.h"
#include "common/WorkerThreadClass.h"
#include "platform/FileStream.h"
#include "support/TempDir.h"

using namespace digeststest;
using testsupport::PatternBytes;

namespace {

// Copies the record's raw memory so the tests can read fields by offset and byte order instead of
// by member.
std::string StoredBytes(const TAtomicUnit& unit) {
  return std::string(reinterpret_cast<const char*>(&unit), sizeof unit);
}

// The standard SHA-1 digest with the bytes of each of its five words reversed, as the record stores it.
std::string WordsReversed(const std::string& hex) {
  std::string reversed;
  // Steps eight hex characters (one 32-bit word) at a time over the 40-character digest and emits
  // its byte pairs last to first, so "01234567" becomes "67452301".
  for (size_t word = 0; word < 40; word += 8) {
    for (int byte = 3; byte >= 0; --byte) reversed += hex.substr(word + 2 * byte, 2);
  }
  return reversed;
}

std::string HexOf(const std::string& bytes) {
  // Turns raw stored bytes into hex text so they can be compared directly with the OpenSSL hex
  // strings.
  return ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

}  // namespace

TEST(AtomicUnitManager, AbcIdentityText) {
  const TAtomicUnit unit = AtomicUnitOfBuffer("abc", 3);
  EXPECT_EQ(AtomicUnitToText(unit),
            "{ATOMU1-00000000-0000000000000003-900150983CD24FB0D6963F7D28E17F72-"
            "A9993E364706816ABA3E25717850C26C9CD0D89D}");
}

TEST(AtomicUnitManager, IdentityTextShowsEveryField) {
  TAtomicUnit unit = AtomicUnitOfBuffer("", 0);
  unit.Reserved = 0xDEADBEEF;
  unit.Size = 0x0123456789ABCDEF;
  const std::string text = AtomicUnitToText(unit);
  // 108 is two braces, "ATOMU1", four dashes and 8+16+32+40 hex digits for Reserved, Size, MD5 and
  // SHA-1.
  EXPECT_EQ(text.size(), 108u);
  EXPECT_EQ(text,
            "{ATOMU1-DEADBEEF-0123456789ABCDEF-D41D8CD98F00B204E9800998ECF8427E-"
            "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709}");
}

TEST(AtomicUnitManager, BufferUnitMatchesOpenSSLInStoredLayout) {
  // Around the 64 KiB pieces in which the buffer is digested.
  for (size_t size : {0, 1, 55, 56, 64, 65535, 65536, 65537, 131072, 200003}) {
    const std::string data = PatternBytes(size, 3 * size + 1);
    const std::string stored = StoredBytes(AtomicUnitOfBuffer(data.data(), data.size()));

    int64_t storedSize;
    // Stored layout: MD5 at 0–15, SHA-1 words at 16–35, four zero bytes at 36–39, then Size as a
    // native 64-bit integer at 40.
    std::memcpy(&storedSize, stored.data() + 40, 8);
    EXPECT_EQ(storedSize, static_cast<int64_t>(size));
    EXPECT_EQ(HexOf(stored.substr(0, 16)), OpenSSLMD5(data)) << size;
    EXPECT_EQ(HexOf(stored.substr(16, 20)), WordsReversed(OpenSSLSHA1(data))) << size;
    EXPECT_EQ(stored.substr(36, 4), std::string(4, '\0'));
  }
}

TEST(AtomicUnitManager, ComparisonOrder) {
  auto unit = [](int64_t size, uint8_t md5First, uint32_t sha1A, uint32_t reserved = 0) {
    TAtomicUnit u;
    u.Size = size;
    u.MD5.Bytes[0] = md5First;
    u.SHA1.A = sha1A;
    u.Reserved = reserved;
    return u;
  };
  struct Case {
    const char* what;
    TAtomicUnit first, second;
    int expected;
  };
  const Case cases[] = {
      {"a longer run sorts after, whatever the digests", unit(2, 0x00, 0), unit(1, 0xFF, 0xFFFFFFFF), 1},
      {"sizes compare signed", unit(-1, 0, 0), unit(1, 0, 0), -1},
      {"MD5 bytes compare unsigned", unit(5, 0x80, 0), unit(5, 0x7F, 0xFFFFFFFF), 1},
      // 0x00000001 is stored 01 00 00 00 and sorts after 0x01000000 (00 00 00 01), unlike the digest text.
      {"SHA-1 field in stored byte order", unit(5, 1, 0x00000001), unit(5, 1, 0x01000000), 1},
      {"Reserved is ignored", unit(5, 1, 7, 0), unit(5, 1, 7, 0xFFFFFFFF), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtomicUnitCompare(c.first, c.second), c.expected) << c.what;
    // Swapping the operands must negate the result, so the comparison is antisymmetric and returns
    // exactly -1, 0 or 1 here.
    EXPECT_EQ(AtomicUnitCompare(c.second, c.first), -c.expected) << c.what << " (swapped)";
  }

  // A later MD5 byte decides only when the earlier ones are equal.
  TAtomicUnit first = unit(5, 1, 0), second = unit(5, 1, 0);
  first.MD5.Bytes[15] = 2;
  second.MD5.Bytes[15] = 1;
  // A maximal last SHA-1 word does not outweigh the MD5 difference, which is checked first.
  second.SHA1.E = 0xFFFFFFFF;
  EXPECT_EQ(AtomicUnitCompare(first, second), 1);
}

TEST(AtomicUnitManager, EqualContentComparesEqual) {
  const std::string data = PatternBytes(70000, 9);
  const TAtomicUnit first = AtomicUnitOfBuffer(data.data(), data.size());
  const TAtomicUnit second = AtomicUnitOfBuffer(data.data(), data.size());
  EXPECT_EQ(AtomicUnitCompare(first, second), 0);

  std::string changed = data;
  // Flipping one bit in the last byte keeps the size unchanged, so only the digests can tell the
  // runs apart.
  changed[69999] ^= 1;
  const TAtomicUnit third = AtomicUnitOfBuffer(changed.data(), changed.size());
  EXPECT_NE(AtomicUnitCompare(first, third), 0);
}

TEST(AtomicUnitManager, FileUnitEqualsUnitOfItsBytes) {
  testsupport::TempDir dir;
  TWorkerThread digester;
  // With a digester: a file read at once (up to one byte short of a read block), and files of more blocks.
  for (size_t size : {0, 63, 4097, 65537, 300000, 1048575, 1048576, 2621447}) {
    const std::string data = PatternBytes(size, size + 21);
    const std::string path = dir.File(std::to_string(size) + ".bin");
    testsupport::WriteFileBytes(path, data);
    const std::string expected = StoredBytes(AtomicUnitOfBuffer(data.data(), data.size()));
    EXPECT_EQ(StoredBytes(AtomicUnitOfFile(path)), expected) << size;
    // The file read with a worker thread must give byte-identical records to the one read without
    // it, including the sizes just under and over the read-block boundaries.
    EXPECT_EQ(StoredBytes(AtomicUnitOfFile(path, &digester)), expected) << size;
  }
}

TEST(AtomicUnitManager, FileUnitNeedsTheFileToItself) {
  testsupport::TempDir dir;
  const std::string path = dir.File("busy");
  testsupport::WriteFileBytes(path, "content");
  {
    platform::FileStream other(path, platform::fmOpenRead | platform::fmShareDenyNone);
    // While another handle holds the file open, even with full sharing, building the record throws
    // instead of reading.
    EXPECT_THROW(AtomicUnitOfFile(path), platform::EFOpenError);
  }
  // Once that handle closes, the same file reads normally and its Size is the seven content bytes.
  EXPECT_EQ(AtomicUnitOfFile(path).Size, 7);
  EXPECT_THROW(AtomicUnitOfFile(dir.File("missing")), platform::EFOpenError);
}

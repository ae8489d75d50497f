#include <gtest/gtest.h>

#include "platform/Strings.h"

using namespace platform;

TEST(Strings, Utf16RoundTripKeepsEveryPlane) {
  const std::string text =
      "Ab \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, u"Ab Привет € \U0001F600");
  EXPECT_EQ(Utf16ToUtf8(units), text);
}

TEST(Strings, Utf16LEBytesAreLittleEndian) {
  EXPECT_EQ(Utf8ToUtf16LEBytes("A\xD0\x96"), std::string("A\0\x16\x04", 4));
  EXPECT_EQ(Utf16LEBytesToUtf8("A\0\x16\x04", 4), "A\xD0\x96");
  // A trailing odd byte and a lone surrogate do not break the conversion.
  EXPECT_EQ(Utf16LEBytesToUtf8("A\0B", 3), "A");
  EXPECT_EQ(Utf16LEBytesToUtf8("\x00\xD8", 2), "\xEF\xBF\xBD");
}

TEST(Strings, MalformedUtf8BecomesReplacementCharacters) {
  // An overlong form is one replacement; a cut-off sequence leaves its bytes one by one.
  EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");
}

TEST(Strings, CaseMappingCoversLatinAndCyrillic) {
  struct Case {
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT"},     {"привет, ёжик", "ПРИВЕТ, ЁЖИК"},
      {"straße àéîõü", "STRAßE ÀÉÎÕÜ"}, {"łódź", "ŁÓDŹ"},
      {"їжак ґудзик", "ЇЖАК ҐУДЗИК"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.lower), c.upper) << c.lower;
    EXPECT_EQ(LowerCase(c.upper), c.lower) << c.upper;
  }
}

TEST(Strings, InsensitiveComparisonOrdersByUpperCase) {
  EXPECT_TRUE(SameText("Log - Program - Start", "LOG - program - start"));
  EXPECT_TRUE(SameText("Русский", "РУССКИЙ"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_LT(CompareTextInsensitive("abc", "ABD"), 0);
  EXPECT_GT(CompareTextInsensitive("b", "A"), 0);
  EXPECT_LT(CompareTextInsensitive("ab", "AB1"), 0);
  // '_' sorts after the letters once they are upper-cased, as on Windows.
  EXPECT_LT(CompareTextInsensitive("a", "_"), 0);
  // ASCII next to other characters: each character compares by its code point once upper-cased.
  EXPECT_TRUE(SameText("Film é 1.mp4", "FILM É 1.MP4"));
  EXPECT_LT(CompareTextInsensitive("z", "é"), 0);
  EXPECT_GT(CompareTextInsensitive("ÿa", "Z"), 0);
  EXPECT_LT(CompareTextInsensitive("\x7F", "\xC3\xA0"), 0);
}

TEST(Strings, Hex8HasEightUpperCaseDigits) {
  EXPECT_EQ(Hex8(0), "00000000");
  EXPECT_EQ(Hex8(0xABCDEF), "00ABCDEF");
  EXPECT_EQ(Hex8(0xFFFFFFFF), "FFFFFFFF");
}

/*
 * Tests TLangDLL as a key table that ignores case. Entries added in any order are found by any
 * spelling of their key. Misses give an empty string, or false with the output left untouched.
 * Equal keys and repeated IDs are all kept.
 */
#include <gtest/gtest.h>

#include "language/LangDLLClass.h"

TEST(LangDLL, KeysMatchWithoutRegardToCaseInAnyInsertionOrder) {
  TLangDLL table;
  const char* keys[] = {"Log - Core", "Button - Next", "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", "Zeta", "Alpha"};
  for (const char* key : keys) table.LanguageDataAdd(key, std::string("text of ") + key);
  EXPECT_EQ(table.Count(), 5u);
  // Lookups jump back and forth so the walk from the remembered node runs both ways.
  EXPECT_EQ(table.LanguageStringGet("log - core"), "text of Log - Core");
  EXPECT_EQ(table.LanguageStringGet("ALPHA"), "text of Alpha");
  EXPECT_EQ(table.LanguageStringGet("zeta"), "text of Zeta");
  EXPECT_EQ(table.LanguageStringGet("\xD0\xBA\xD0\x9B\xD0\xAE\xD0\xA7"),
            "text of \xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87");
  EXPECT_EQ(table.LanguageStringGet("button - NEXT"), "text of Button - Next");
  // TextPoint comes back in upper case, not as the key was added.
  EXPECT_EQ(table.LanguageDataGet("Alpha").TextPoint, "ALPHA");

  std::string text = "unchanged";
  // The near misses are the empty key, keys that sort before the first entry ("Aaa"), between
  // entries ("B") and after the last ("Zz"), a prefix, and a key with a trailing space.
  for (const char* missing : {"", "Aaa", "Log - Cor", "Log - Core ", "Zz", "B"}) {
    EXPECT_FALSE(table.LanguageStringGetTry(missing, text)) << missing;
    EXPECT_EQ(table.LanguageStringGet(missing), "") << missing;
  }
  EXPECT_EQ(text, "unchanged");
  // A hit after the failed lookups shows the misses left the table in a state that still finds
  // entries.
  EXPECT_EQ(table.LanguageStringGet("Log - Core"), "text of Log - Core");
}

TEST(LangDLL, EqualKeysAreKeptAndIDLookupFindsTheLast) {
  TLangDLL table;
  table.LanguageDataAdd(7, "Same", "first");
  table.LanguageDataAdd(7, "SAME", "second");
  table.LanguageDataAdd(9, "Other", "third");
  table.LanguageDataAdd(5, "Beta", "beta");
  table.LanguageDataAdd(5, "Alpha", "alpha");
  EXPECT_EQ(table.Count(), 5u);
  const std::string found = table.LanguageStringGet("same");
  // Either duplicate may answer a key lookup; only the count of five shows that both were kept.
  EXPECT_TRUE(found == "first" || found == "second");
  EXPECT_EQ(table.LanguageStringGet(9u), "third");
  // The last in key order, not the last added.
  TLanguageData data;
  ASSERT_TRUE(table.LanguageDataGetTry(5u, data));
  // Of the two entries with ID 5, BETA sorts after ALPHA, so its text is the one returned.
  EXPECT_EQ(data.Text, "beta");
  EXPECT_FALSE(table.LanguageDataGetTry(8u, data));
  // A missing ID makes the Try form return false and the plain form return an entry with an empty
  // TextPoint.
  EXPECT_EQ(table.LanguageDataGet(8u).TextPoint, "");
}

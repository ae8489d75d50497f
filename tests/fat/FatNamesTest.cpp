/*
 * Checks how FAT short names are planned and how long names are validated. FatPlanName returns a
 * plan with four parts: whether long-name entries are needed, the lowercase flags, the padded
 * 11-byte basis, and whether a "~N" tail is needed. FatShortNameWithTail then writes a numbered
 * tail into a basis.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fat/FatNames.h"

using namespace platform;

namespace {

// Copies the fixed short-name bytes into a string: eight name bytes, then three extension bytes,
// with space padding kept.
std::string Text(const FatShortName& name) { return std::string(name.begin(), name.end()); }

// Short names for new entries follow Windows: a name that is a short name in one case per part needs no
// long-name entries; anything else gets a basis, with a "~N" tail when the basis lost something.
TEST(FatNames, PlansShortNamesAsWindowsDoes) {
  struct Case {
    const char* name;
    bool longName;
    uint8_t caseFlags;
    const char* basis;
    bool tail;
  };
  // "readme.TXT" is lowercase only in its base, so only kFatLowercaseBase is set. "ReadMe.txt"
  // mixes case inside the base, which no flag can express, so it needs a long name. Its basis
  // still loses nothing, so it needs no tail.
  const Case cases[] = {
      {"README.TXT", false, 0, "README  TXT", false},
      {"readme.txt", false, kFatLowercaseBase | kFatLowercaseExtension, "README  TXT", false},
      {"readme.TXT", false, kFatLowercaseBase, "README  TXT", false},
      {"NOEXT", false, 0, "NOEXT      ", false},
      {"ReadMe.txt", true, 0, "README  TXT", false},
      {"Long file name.txt", true, 0, "LONGFILETXT", true},
      {"archive.tar.gz", true, 0, "ARCHIVETGZ ", true},
      {".hidden", true, 0, "HIDDEN     ", true},
      {"a+b=c.txt", true, 0, "A_B_C   TXT", true},
      {"Папка", true, 0, "_____      ", true},
      {"file.html", true, 0, "FILE    HTM", true},
  };
  for (const Case& c : cases) {
    const FatNamePlan plan = FatPlanName(c.name);
    EXPECT_EQ(plan.NeedsLongName, c.longName) << c.name;
    EXPECT_EQ(plan.CaseFlags, c.caseFlags) << c.name;
    EXPECT_EQ(Text(plan.Basis), c.basis) << c.name;
    EXPECT_EQ(plan.NeedsTail, c.tail) << c.name;
  }
  // "~1" takes two bytes, so LONGFILE is cut to LONGFI. "~12345" takes six bytes, so only LO
  // survives. The short base AB keeps all its letters and takes the tail right after it, with the
  // padding moved past the tail.
  FatShortName basis;
  const std::string longBasis = "LONGFILETXT";
  std::copy(longBasis.begin(), longBasis.end(), basis.begin());
  EXPECT_EQ(Text(FatShortNameWithTail(basis, 1)), "LONGFI~1TXT");
  EXPECT_EQ(Text(FatShortNameWithTail(basis, 12345)), "LO~12345TXT");
  const std::string shortBasis = "AB      TXT";
  std::copy(shortBasis.begin(), shortBasis.end(), basis.begin());
  EXPECT_EQ(Text(FatShortNameWithTail(basis, 7)), "AB~7    TXT");
}

TEST(FatNames, ValidatesLongNames) {
  for (const char* good : {"Файл с пробелами.txt", "notes...", "trailing sp  ", "a..b"}) {
    EXPECT_TRUE(FatIsValidLongName(good)) << good;
  }
  for (const char* bad : {"a*b", "a?b", "a:b", "a|b", "a<b", "a\"b", "a\tb", ".", ".."}) {
    EXPECT_FALSE(FatIsValidLongName(bad)) << bad;
  }
  // 255 characters is the longest accepted length; 256 is refused.
  EXPECT_FALSE(FatIsValidLongName(std::string(256, 'x')));
  EXPECT_TRUE(FatIsValidLongName(std::string(255, 'x')));
}

}  // namespace

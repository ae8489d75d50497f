// The shipped language data: the generated resource tables, the packages and the keys the code asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LanguageTestSupport.h"
#include "common/ProductIdentity.h"
#include "language/LanguageClass.h"
#include "language/LanguageDLLClass.h"
#include "languages/LanguageTable.h"
#include "support/EnvScope.h"

using namespace languagetest;
namespace fs = std::filesystem;

namespace {

// BothLanguagesHaveTheSameKeysOnce compares keySets[0] with keySets[1], so it depends on exactly
// these two tables.
const TLanguageTable* const kTables[] = {&LanguageTableEnglish, &LanguageTableRussian};

// Copies the generated table's pairs in table order, for comparison with parsed resource bytes.
Entries SourceEntries(const TLanguageTable& table) {
  Entries entries;
  for (size_t i = 0; i < table.Count; ++i)
    entries.emplace_back(table.Entries[i].TextPoint, table.Entries[i].Text);
  return entries;
}

// A missing resource records a failure without stopping the test, and the caller goes on with
// whatever data holds.
std::string Resource(const std::string& name) {
  std::string_view data;
  EXPECT_TRUE(platform::ResourceFind(name, data)) << name;
  return std::string(data);
}

// Reads size bytes little-endian from position at and moves at past them; bytes 05 00 read with
// size 2 give 5. bytes.at throws if the read runs past the end.
uint64_t ReadLE(const std::string& bytes, size_t& at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  }
  at += size;
  return value;
}

// The 8-byte length counts UTF-16LE bytes, not characters, so a 3-letter ASCII key has length 6.
std::string ReadSized(const std::string& bytes, size_t& at) {
  const size_t length = ReadLE(bytes, at, 8);
  const std::string text = platform::Utf16LEBytesToUtf8(bytes.data() + at, length);
  at += length;
  return text;
}

// Every entry of a table resource, with its recorded length checked.
Entries ParseTable(const std::string& bytes) {
  Entries entries;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint64_t length = ReadLE(bytes, at, 8);
    const size_t start = at;
    std::string key = ReadSized(bytes, at);
    std::string text = ReadSized(bytes, at);
    // The recorded length covers the key and text but not its own 8 bytes, which is why start is
    // taken only after reading it.
    EXPECT_EQ(at - start, length) << key;
    entries.emplace_back(std::move(key), std::move(text));
  }
  return entries;
}

// The keys named by literal LanguageText("...") and StringGet(0, "...") calls in a source text.
std::vector<std::string> KeysAskedFor(const std::string& source) {
  // An optional 0 or 0u first argument is skipped before the literal, and escaped quotes stay
  // inside the capture. A call whose key is a variable never matches.
  static const std::regex call(R"re((?:LanguageText|StringGet)\(\s*(?:0u?\s*,\s*)?"((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator();
       ++it) {
    // Each backslash is dropped and the character after it kept, so an escaped quote becomes a
    // plain quote.
    keys.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\\(.))"), "$1"));
  }
  return keys;
}

}  // namespace

TEST(LanguageData, ListResourceNamesBothLanguages) {
  // The list starts with a first value of 0 and a record count of 2, each 4 bytes, then one
  // length-prefixed record per language.
  EXPECT_EQ(Resource("LANGRESLIST"),
            ListBytes({{1033, "English, USA", "English, USA", "LANGRES1033"},
                       {1049, "Russian", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
                        "LANGRES1049"}}));
}

TEST(LanguageData, TableResourcesHoldTheSourceDataByteForByte) {
  for (const TLanguageTable* table : kTables) {
    const std::string bytes = Resource("LANGRES" + std::to_string(table->ID));
    Entries parsed = ParseTable(bytes);
    // Rebuilding the bytes from the parsed entries checks the layout exactly. Sorting both sides
    // then lets the content comparison ignore entry order.
    EXPECT_EQ(TableBytes(parsed), bytes) << table->ID;
    Entries source = SourceEntries(*table);
    std::sort(parsed.begin(), parsed.end());
    std::sort(source.begin(), source.end());
    EXPECT_EQ(parsed, source) << table->ID;
  }
}

TEST(LanguageData, BothLanguagesHaveTheSameKeysOnce) {
  std::vector<std::set<std::string>> keySets;
  for (const TLanguageTable* table : kTables) {
    std::set<std::string> keys;
    for (const auto& [key, text] : SourceEntries(*table)) {
      // Keys are stored upper-cased, so two keys that differ only in case count as a duplicate.
      EXPECT_TRUE(keys.insert(platform::UpperCase(key)).second) << table->ID << ": " << key;
    }
    keySets.push_back(std::move(keys));
  }
  // A key present in one language but missing from the other makes the sets differ.
  EXPECT_EQ(keySets[0], keySets[1]);
}

TEST(LanguageData, KeyScannerFindsLiteralCalls) {
  const std::string sample =
      "x = LanguageText(\"Log - Core\");\n"
      "y = LanguageText(\n    \"Say \\\"hi\\\"\", 5) + works.StringGet(0, \"Log - File\");\n"
      "z = LanguageText(key);\n";
  // The call with the variable key yields nothing, and the escaped quotes come back unescaped.
  EXPECT_EQ(KeysAskedFor(sample), (std::vector<std::string>{"Log - Core", "Say \"hi\"", "Log - File"}));
}

TEST(LanguageData, PlaceholdersTakeTheirValuesWhereTheTextPutsThem) {
  struct Case {
    const char* text;
    std::string expected;
  };
  for (const Case& c : {Case{"at byte %1 of %2", "at byte 1666666 of /a/%2 100%.exe"},
                        Case{"файла %2, байт %1", "файла /a/%2 100%.exe, байт 1666666"},
                        Case{"%3 stays, %% too, %1", "%3 stays, %% too, 1666666"}}) {
    // The second value itself holds %2 and %, which must come out unchanged, so values inserted
    // into the text are not scanned again. %3 has no value and is left as written, like %%.
    EXPECT_EQ(LanguageTextWith(c.text, {"1666666", "/a/%2 100%.exe"}), c.expected) << c.text;
  }
}

TEST(LanguageData, EveryKeyTheCodeAsksForIsInBothLanguages) {
  TLanguageWorks english;
  TLanguageWorks russian;
  english.SetWorkBy(kLanguageWorkByResources);
  russian.SetWorkBy(kLanguageWorkByResources);
  // StringGetFromDefaultLanguage is used below, so this instance's default is set to 1049 in order
  // to check the Russian table.
  russian.SetLanguageDefaultID(1049);
  english.LanguageFind();
  russian.LanguageFind();
  english.LanguageLoad(1033);
  russian.LanguageLoad(1049);
  // Every .cpp and .h file under src is scanned. A key that either language cannot answer fails,
  // and the message names the file and the key.
  for (const auto& entry : fs::recursive_directory_iterator(std::string(VELLORAN_SOURCE_DIR) + "/src")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream file(entry.path());
    std::stringstream source;
    source << file.rdbuf();
    for (const std::string& key : KeysAskedFor(source.str())) {
      EXPECT_NE(english.StringGetFromDefaultLanguage(0, key), kLanguageErrorText)
          << entry.path() << ": " << key;
      EXPECT_NE(russian.StringGetFromDefaultLanguage(0, key), kLanguageErrorText)
          << entry.path() << ": " << key;
    }
  }
}

TEST(LanguageData, RestoreProgramChoosesEnglishForARussianUser) {
  MemoryLog log;
  TLanguageWorks works;
  works.SetProgramLog(log.Log());
  works.SetWorkBy(kLanguageWorkByResources);
  works.LanguageFind();
  // A user language of 1049 is refused by policy here, so 1033 is loaded instead, as the log line
  // confirms.
  works.LanguageLoadAuto(1049);
  EXPECT_EQ(works.LanguageInUseID(), 1033u);
  EXPECT_TRUE(
      log.Contains("Can't load Language DLL for user language ID 1049 because of policy restrictions, "
                   "loading default one"));
  // The lower-case and mixed-case spellings both resolve, because keys match without regard to
  // case.
  EXPECT_EQ(works.StringGet(0, "log - transfer works - formatting drive"), "Formatting drive...");
  EXPECT_EQ(works.StringGet(0, "Log - Transfer Works - Cant finalyze image file data"),
            "Can't finalyze image file data.");

  // An explicit reload of 1049 succeeds where the automatic choice refused it.
  works.LanguageReload(1049);
  EXPECT_EQ(works.StringGet(0, "Main Wizard - Refresh"), "Обновить");
}

TEST(LanguageData, PackagesAnswerEveryKeyOfTheirLanguage) {
  MemoryLog log;
  TLanguageWorks works;
  works.SetProgramLog(log.Log());
  works.SetWorkBy(kLanguageWorkByPackages);
  works.SetFolderPath(std::string(VELLORAN_BINARY_DIR) + "/Language");
  works.SetProgramInfoDataForCompere(ProductProgramInfoData(TProductProgram::Velloran));
  works.LanguageFind();
  const TAvalibleLanguageArray& list = works.AvalibleLanguageArray();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, 1033u);
  EXPECT_EQ(list[0].NameOnEnglish, "English, USA");
  EXPECT_EQ(list[1].ID, 1049u);
  EXPECT_EQ(list[1].NameOnLocal, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
  EXPECT_EQ(list[1].TranslatedBy, ConstLanguageExtendedInfoTranlatedDeveloperHuman);

  {
    // LC_ALL is set only inside this block, so LanguageLoadAuto with no argument takes the user
    // language from it.
    testsupport::EnvScope russianUser({{"LC_ALL", "ru_RU.UTF-8"}});
    works.LanguageLoadAuto();
  }
  EXPECT_EQ(works.LanguageInUseID(), 1049u);
  for (const auto& [key, text] : SourceEntries(LanguageTableRussian)) {
    // Every Russian text must still be reached through its lower-cased key.
    EXPECT_EQ(works.StringGet(0, platform::LowerCase(key)), text) << key;
  }
  for (const auto& [key, text] : SourceEntries(LanguageTableEnglish)) {
    EXPECT_EQ(works.StringGetFromDefaultLanguage(0, key), text) << key;
  }
  EXPECT_EQ(works.StringGet(0, "No such key"), kLanguageErrorText);
  // A missing key returns the shared error text, and the log gives the package's status name.
  EXPECT_TRUE(log.Contains("Library did not returned string for No such key (DLP_NotFound)"));
}

/*
 * Checks TLanguageWorks in resource mode against forged resource tables. The fixture installs a
 * two-entry language list and one string table per language. It points the object at a memory log,
 * hooks a load counter and runs LanguageFind, so the list is already read when each test starts.
 * The tests cover the lookup order (language in use, then the default language, then the error
 * text), keys matched without regard to case, unknown and unlisted IDs, automatic selection,
 * combobox filling and the global LanguageText route. They also cover damaged lists and tables,
 * which must be read only as far as their bytes go.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LanguageTestSupport.h"
#include "common/Globals.h"
#include "language/LanguageClass.h"
#include "support/LanguageBoxRecorder.h"

using namespace languagetest;

namespace {

// Local name of the second language as raw bytes. The tests compare it byte for byte with what the
// list and the combobox return.
const char* const kRussian = "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";

// Two languages in forged tables: English (the default) and Russian, which lacks one key.
class LanguageWorksResources : public ::testing::Test {
 protected:
  // The order matters. The resources must be installed and the log attached before LanguageFind,
  // because that call reads the list and logs at that moment. The callback must be hooked before
  // any load so that every successful load is counted.
  void SetUp() override {
    // Each record gives the ID, the English name, the local name and the table's resource name.
    // The Russian record names its table in a different case from the one installed at 27, yet
    // loading 1049 still reaches that table.
    resources_.Install("LANGRESLIST", ListBytes({{1033, "English, USA", "English, USA", "TESTRES1033"},
                                                 {1049, "Russian", kRussian, "TestRes1049"}}));
    resources_.Install(
        "TESTRES1033",
        TableBytes({{"Both", "both in English"}, {"Log - Core", "Core"}, {"Only English", "english only"}}));
    // This table has no "Only English" key, so a lookup of that key must fall back to the default
    // English table.
    resources_.Install("TESTRES1049",
                       TableBytes({{"Log - Core", "\xD0\xAF"}, {"Both", "\xD0\xBE\xD0\xB1\xD0\xB0"}}));
    works_.SetProgramLog(log_.Log());
    works_.SetWorkBy(kLanguageWorkByResources);
    // The tests read loaded_ to tell a load that took effect from one that was refused.
    works_.SetOnLanguageLoaded([this] { ++loaded_; });
    works_.LanguageFind();
  }

  ForgedResources resources_;
  MemoryLog log_;
  TLanguageWorks works_;
  int loaded_ = 0;
};

}  // namespace

// The entries come back in the order the list stores them. Resource-based entries carry no DLL
// name and an unknown translator.
TEST_F(LanguageWorksResources, ListIsReadInResourceOrder) {
  const TAvalibleLanguageArray& list = works_.AvalibleLanguageArray();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, 1033u);
  EXPECT_EQ(list[0].NameOnEnglish, "English, USA");
  EXPECT_EQ(list[1].ID, 1049u);
  EXPECT_EQ(list[1].NameOnLocal, kRussian);
  EXPECT_EQ(list[1].ResourceName, "TestRes1049");
  EXPECT_EQ(list[1].TranslatedBy, ConstLanguageExtendedInfoTranlatedByUnknown);
  EXPECT_TRUE(list[1].DLLName.empty());
}

// Nothing is loaded yet, so even a key present in both tables gives the error text.
TEST_F(LanguageWorksResources, InUseThenDefaultThenLanguageError) {
  EXPECT_EQ(works_.StringGet(0, "Both"), kLanguageErrorText);
  works_.LanguageLoad(1049);
  EXPECT_EQ(loaded_, 1);
  EXPECT_EQ(works_.StringGet(0, "Both"), "\xD0\xBE\xD0\xB1\xD0\xB0");
  // The key is written in lower case but still matches "Log - Core".
  EXPECT_EQ(works_.StringGet(0, "log - core"), "\xD0\xAF");
  // The key is missing from 1049, so the answer comes from the default table, 1033, which the log
  // shows was loaded right after 1049.
  EXPECT_EQ(works_.StringGet(0, "Only English"), "english only");
  EXPECT_EQ(works_.StringGet(0, "Nowhere"), "<< language error >>");
  EXPECT_EQ(works_.StringGetFromDefaultLanguage(0, "Both"), "both in English");
  EXPECT_EQ(works_.StringGetFromDefaultLanguage(0, "Nowhere"), "<< language error >>");
  EXPECT_TRUE(log_.InOrder({"Loading language ID 1049", "Loading default language ID 1033"}));

  works_.LanguageUnload();
  // After the unload the default table no longer answers either.
  EXPECT_EQ(works_.StringGet(0, "Both"), kLanguageErrorText);
  EXPECT_TRUE(log_.Contains("Unloading language DLL"));
}

TEST_F(LanguageWorksResources, UnknownLanguageLeavesTheLoadedOnes) {
  works_.LanguageLoad(1049);
  // 1031 is not in the list. The load is refused with a log record, 1049 stays in use and the
  // callback does not fire again.
  works_.LanguageLoad(1031);
  EXPECT_TRUE(log_.Contains("Can not load unexisting language ID 1031"));
  EXPECT_EQ(loaded_, 1);
  EXPECT_EQ(works_.StringGet(0, "Both"), "\xD0\xBE\xD0\xB1\xD0\xB0");

  // The reload switches to 1033 and fires the callback a second time.
  works_.LanguageReload(1033);
  EXPECT_EQ(works_.StringGet(0, "Both"), "both in English");
  EXPECT_EQ(loaded_, 2);
}

// 1049 is listed, but the log shows that policy refuses it. The default, 1033, becomes the
// language in use.
TEST_F(LanguageWorksResources, AutomaticSelectionLoadsTheDefaultByPolicy) {
  works_.LanguageLoadAuto(1049);
  EXPECT_EQ(works_.LanguageInUseID(), 1033u);
  EXPECT_EQ(works_.StringGet(0, "Both"), "both in English");
  EXPECT_TRUE(
      log_.InOrder({"Starting language autoselection", "User language ID: 1049",
                    "Language DLL for user language ID 1049 found",
                    "Can't load Language DLL for user language ID 1049 because of policy restrictions, "
                    "loading default one",
                    "Loading language ID 1033"}));
}

// An ID missing from the list also falls back to the default, with its own log message.
TEST_F(LanguageWorksResources, AutomaticSelectionOfAnUnlistedLanguage) {
  works_.LanguageLoadAuto(3079);
  EXPECT_EQ(works_.LanguageInUseID(), 1033u);
  EXPECT_TRUE(log_.Contains("Language DLL for user language ID 3079 not found, loading default one"));
  EXPECT_EQ(works_.StringGet(0, "Both"), "both in English");
}

TEST_F(LanguageWorksResources, OnlyTheTwoKnownModesServeTexts) {
  works_.LanguageLoad(1033);
  // 3 is neither of the two working modes. Both lookups then return the error text even though
  // 1033 is loaded.
  works_.SetWorkBy(3);
  EXPECT_EQ(works_.StringGet(0, "Both"), kLanguageErrorText);
  EXPECT_EQ(works_.StringGetFromDefaultLanguage(0, "Both"), kLanguageErrorText);
}

TEST_F(LanguageWorksResources, ComboBoxListsTheLanguagesAndSelectsTheActiveOne) {
  testsupport::LanguageBoxRecorder box;
  box.items = {"left over"};
  // The fill replaces the leftover item. Each entry reads "English name (local name)", and the
  // entry whose ID is 1049 is selected.
  works_.ComboboxFill(box, 1049);
  EXPECT_EQ(box.items, (std::vector<std::string>{"English, USA (English, USA)",
                                                 std::string("Russian (") + kRussian + ")"}));
  EXPECT_EQ(box.index, 1);
  EXPECT_EQ(works_.ComboboxLanguageIDGet(box), 1049u);

  // 1031 is not listed, so the first entry is selected and its ID, 1033, is read back.
  works_.ComboboxFill(box, 1031);
  EXPECT_EQ(box.index, 0);
  EXPECT_EQ(works_.ComboboxLanguageIDGet(box), 1033u);

  // With nothing selected, the ID read back is the default ID, here 1049 after the change.
  box.index = -1;
  works_.SetLanguageDefaultID(1049);
  EXPECT_EQ(works_.ComboboxLanguageIDGet(box), 1049u);
}

TEST_F(LanguageWorksResources, LanguageTextGoesThroughTheGlobalService) {
  works_.LanguageLoad(1033);
  // The global LanguageWorks pointer is not set yet, so LanguageText gives the error text.
  EXPECT_EQ(LanguageText("Log - Core"), "<< language error >>");
  LanguageWorks = &works_;
  EXPECT_EQ(LanguageText("LOG - CORE"), "Core");
  EXPECT_EQ(LanguageText("Nowhere", 5), "<< language error >>");
  // The pointer is cleared because works_ is destroyed with the fixture.
  LanguageWorks = nullptr;
}

TEST(LanguageWorksDamagedResources, ListNotStartingWithZeroIsIgnored) {
  ForgedResources resources;
  // The second argument makes the list begin with 1 instead of 0. The whole list is then ignored:
  // nothing is found, the load is refused and the combobox ends up empty.
  resources.Install("LANGRESLIST", ListBytes({{1033, "English, USA", "English, USA", "LANGRES1033"}}, 1));
  MemoryLog log;
  TLanguageWorks works;
  works.SetProgramLog(log.Log());
  works.SetWorkBy(kLanguageWorkByResources);
  works.LanguageFind();
  EXPECT_TRUE(works.AvalibleLanguageArray().empty());
  works.LanguageLoad(1033);
  EXPECT_TRUE(log.Contains("Can not load unexisting language ID 1033"));
  EXPECT_EQ(works.StringGet(0, "Log - Core"), kLanguageErrorText);

  testsupport::LanguageBoxRecorder box;
  box.items = {"left over"};
  works.ComboboxFill(box, 1033);
  EXPECT_TRUE(box.items.empty());
}

TEST(LanguageWorksDamagedResources, CutDataKeepsWhatWasReadAndAllocatesNothingHuge) {
  ForgedResources resources;
  const std::string list = ListBytes(
      {{1033, "English, USA", "English, USA", "CUTRES"}, {1049, "Russian", "Russian", "CUTRES1049"}});
  // The second record is cut inside its names; a count far beyond the data is not trusted either.
  std::string damaged = list.substr(0, list.size() - 30);
  // Bytes 4 to 7 are overwritten with a count far beyond the data present.
  damaged.replace(4, 4, Le32Bytes(0xFFFFFFF0u));
  resources.Install("LANGRESLIST", damaged);
  const std::string table = TableBytes({{"A", "first"}, {"B", "second"}});
  // The last entry claims a text longer than what is left.
  resources.Install("CUTRES", table + Le64Bytes(40) + Sized("C") + Le64Bytes(1000) + "xy");

  TLanguageWorks works;
  works.SetWorkBy(kLanguageWorkByResources);
  works.LanguageFind();
  const TAvalibleLanguageArray& found = works.AvalibleLanguageArray();
  ASSERT_GE(found.size(), 1u);
  // The number of records found stays within a bound set by the bytes actually present, not by the
  // stated count.
  EXPECT_LE(found.size(), damaged.size() / 36);
  EXPECT_EQ(found[0].ResourceName, "CUTRES");
  works.LanguageLoad(1033);
  // "A" and "B" lie wholly inside the table and are found ("a" matches "A"). "C" claims 1000 bytes
  // of text with two left, so it is not found.
  EXPECT_EQ(works.StringGet(0, "a"), "first");
  EXPECT_EQ(works.StringGet(0, "B"), "second");
  EXPECT_EQ(works.StringGet(0, "C"), kLanguageErrorText);
}

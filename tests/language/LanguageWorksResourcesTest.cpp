#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "LanguageResourceBytes.h"
#include "common/Globals.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/Resources.h"

using namespace languagetest;

namespace {

// Installs forged resources for one test and puts back what was registered before.
class ForgedResources : public ::testing::Test {
 protected:
  void Install(const std::string& name, std::string bytes) {
    std::string_view previous;
    if (platform::ResourceFind(name, previous)) saved_.push_back({name, previous});
    blocks_.push_back(std::move(bytes));
    platform::ResourceRegister(name, blocks_.back().data(), blocks_.back().size());
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      platform::ResourceRegister(it->first, it->second.data(), it->second.size());
    }
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    log_.SetOnWholeLogEnumeration([&](const TLogRecord& record) { texts.push_back(record.Info.More); });
    log_.WholeLogEnumerateNow();
    return texts;
  }
  bool Logged(const std::string& text) {
    for (const std::string& t : LogTexts()) {
      if (t == text) return true;
    }
    return false;
  }
  void Prepare(TLanguageWorks& works) {
    log_.SetLogToFile(false);
    works.SetProgramLog(&log_);
    works.SetWorkBy(kLanguageWorkByResources);
  }

  std::list<std::string> blocks_;
  std::vector<std::pair<std::string, std::string_view>> saved_;
  TProgramLog log_;
};

class LanguageWorksResources : public ForgedResources {
 protected:
  void SetUp() override {
    Install("LANGRESLIST", ListBytes({{1033, "English, USA", "English, USA", "TESTRES1033"},
                                      {1049, "Russian", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
                                       "TestRes1049"}}));
    Install("TESTRES1033", TableBytes({{"Log - Core", "Core"}, {"Only English", "english only"},
                                       {"Both", "both in English"}}));
    Install("TESTRES1049", TableBytes({{"Both", "\xD0\xBE\xD0\xB1\xD0\xB0"}, {"Log - Core", "\xD0\xAF"}}));
    Prepare(works_);
    works_.LanguageFind();
  }
  TLanguageWorks works_;
};

}  // namespace

TEST_F(LanguageWorksResources, ListIsReadInResourceOrder) {
  const TAvalibleLanguageArray& list = works_.AvalibleLanguageArray();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, 1033u);
  EXPECT_EQ(list[1].ID, 1049u);
  EXPECT_EQ(list[1].NameOnLocal, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
  EXPECT_EQ(list[1].ResourceName, "TestRes1049");
  EXPECT_EQ(list[1].TranslatedBy, 0);
  EXPECT_TRUE(list[1].DLLName.empty());
}

TEST_F(LanguageWorksResources, InUseThenDefaultThenLanguageError) {
  EXPECT_EQ(works_.StringGet(0, "Both"), kLanguageErrorText);
  works_.LanguageLoad(1049);
  EXPECT_EQ(works_.StringGet(0, "Both"), "\xD0\xBE\xD0\xB1\xD0\xB0");
  EXPECT_EQ(works_.StringGet(0, "log - core"), "\xD0\xAF");
  EXPECT_EQ(works_.StringGet(0, "Only English"), "english only");
  EXPECT_EQ(works_.StringGet(0, "Nowhere"), "<< language error >>");
  EXPECT_EQ(works_.StringGetFromDefaultLanguage(0, "Both"), "both in English");
  EXPECT_EQ(works_.StringGetFromDefaultLanguage(0, "Nowhere"), "<< language error >>");
}

TEST_F(LanguageWorksResources, LanguageTextGoesThroughTheGlobalService) {
  works_.LanguageLoad(1033);
  EXPECT_EQ(LanguageText("Log - Core"), "<< language error >>");
  LanguageWorks = &works_;
  EXPECT_EQ(LanguageText("LOG - CORE"), "Core");
  EXPECT_EQ(LanguageText("Nowhere", 5), "<< language error >>");
  LanguageWorks = nullptr;
}

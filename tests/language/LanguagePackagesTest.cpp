/*
 * Tests language packages loaded as shared libraries. TLanguageDLLWorks reads one package's
 * information and strings. TLanguageWorks scans a folder of packages, picks one for the user
 * language and falls back to the default package for missing texts. Tests copy prebuilt test
 * packages from the build tree into a temporary folder. They check the results and the log
 * records, and with InOrder also the order of those records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LanguageTestSupport.h"
#include "common/ProductIdentity.h"
#include "language/LanguageClass.h"
#include "language/LanguageDLLClass.h"
#include "support/TempDir.h"

using namespace languagetest;
namespace fs = std::filesystem;

namespace {

// The path ends in a separator because package names are appended to it directly.
const std::string kTestPackages = std::string(VELLORAN_BINARY_DIR) + "/tests/language-packages/";

// A language folder holding copies of the named test packages.
class PackageFolder {
 public:
  // copy_file throws if a named package was not built, so the test fails at once.
  explicit PackageFolder(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      fs::copy_file(kTestPackages + name + ".so", dir_.File(name + ".so"));
  }
  // The trailing slash matters: the folder path given to the service and the expected "No language
  // DLL found at" text are both built from it.
  std::string Path() const { return dir_.Path() + "/"; }

 private:
  testsupport::TempDir dir_;
};

// Sets the log, package mode, folder and program info, then calls LanguageFind to fill the
// available list. The program info is what lets the scan reject a package made for another
// application.
TLanguageWorks* NewPackageService(TLanguageWorks& works, MemoryLog& log, const std::string& folder) {
  works.SetProgramLog(log.Log());
  works.SetWorkBy(kLanguageWorkByPackages);
  works.SetFolderPath(folder);
  works.SetProgramInfoDataForCompere(ProductProgramInfoData(TProductProgram::Velloran));
  works.LanguageFind();
  return &works;
}

// Keeps list order, so comparisons also check the sort.
std::vector<uint32_t> IDs(const TAvalibleLanguageArray& list) {
  std::vector<uint32_t> ids;
  for (const TLanguageInfo& info : list) ids.push_back(info.ID);
  return ids;
}

}  // namespace

TEST(LanguageDLLWorks, ReadsTheInformationOfAPackage) {
  MemoryLog log;
  TLanguageDLLWorks package;
  package.SetProgramLog(log.Log());
  package.SetDLLPath(kTestPackages);
  package.SetDLLName("Russian.so");
  // The information is read without the library staying loaded, since Loaded is still false
  // afterwards.
  ASSERT_TRUE(package.LanguageDLLInfoGet());
  EXPECT_FALSE(package.Loaded());
  EXPECT_EQ(package.LanguageID(), 1049u);
  EXPECT_EQ(package.NameOnEnglish(), "Russian");
  EXPECT_EQ(package.NameOnLocal(), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
  EXPECT_EQ(package.LanguageTranslatedBy(), ConstLanguageExtendedInfoTranlatedDeveloperHuman);
  const TProgramInfoData& info = package.DLLInfoAsProgramInfo();
  EXPECT_EQ(info.ProgramInfoVersion, 2u);
  EXPECT_EQ(info.KestrovaProductCode, "KSTVVLRN0001");
  EXPECT_EQ(info.KestrovaProgramCode, "KSTVVLRNWZ01");
  EXPECT_EQ(info.KestrovaBinaryCode, "TESTPACKAGE1");
  EXPECT_EQ(info.ProgramVersion.Main, 7u);
  EXPECT_EQ(info.ProgramVersion.Fourth, 9u);
  EXPECT_EQ(info.ProgramStatus, "test");
  EXPECT_TRUE(info.IngerearingRelease);
  EXPECT_EQ(info.ProgramDate, "01/02/2003");
  EXPECT_EQ(info.ProgramName, "Test package");
  EXPECT_EQ(info.ProgramCodeName, "Probe");
  EXPECT_EQ(info.ProgramType, "language");
  EXPECT_TRUE(info.UseProgramType);
  // The protocol version must be logged before the translator answer.
  EXPECT_TRUE(
      log.InOrder({"DLL Protocol version is 1",
                   "Answer from library for request LanguageExtendedInfoRequestTranlatedBy is 0x0001"}));
}

TEST(LanguageDLLWorks, RefusedPackagesSayWhy) {
  struct Case {
    std::string name;
    bool accepted;
    std::string logged;
  };
  // A wrong protocol or a missing file rejects the package. A package without extended information
  // is still accepted, with only a log record, and in all three cases the translator stays
  // unknown.
  const Case cases[] = {
      {"DutchProtocol2.so", false, "Unsupported protocol version of the library DutchProtocol2.so"},
      {"Missing.so", false, "Can't open library Missing.so"},
      {"ItalianNoExtended.so", true,
       "Can not get Extended Language information from the library ItalianNoExtended.so, Italian"},
  };
  for (const Case& c : cases) {
    MemoryLog log;
    TLanguageDLLWorks package;
    package.SetProgramLog(log.Log());
    package.SetDLLPath(kTestPackages);
    package.SetDLLName(c.name);
    EXPECT_EQ(package.LanguageDLLInfoGet(), c.accepted) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    EXPECT_EQ(package.LanguageTranslatedBy(), ConstLanguageExtendedInfoTranlatedByUnknown) << c.name;
  }
}

TEST(LanguageDLLWorks, StringAnswersAndTheirFailures) {
  MemoryLog log;
  TLanguageDLLWorks package;
  package.SetProgramLog(log.Log());
  package.SetDLLPath(kTestPackages);
  package.SetDLLName("English.so");
  std::string text;
  // Before LanguageDllLoad, a lookup fails and writes DLP_CallError into text as the reason.
  EXPECT_FALSE(package.StringGet(0, "Both", text));
  EXPECT_EQ(text, "DLP_CallError");
  EXPECT_TRUE(log.Contains("Can not get string for \"Both\" - no language DLL loaded"));

  ASSERT_TRUE(package.LanguageDllLoad());
  EXPECT_TRUE(package.StringGet(0, "Both", text));
  EXPECT_EQ(text, "English both");
  // On failure, text holds the status name: DLP_NotFound for an unknown key. The Broken key
  // produces a DLP_CallError in the log.
  EXPECT_FALSE(package.StringGet(0, "Unknown key", text));
  EXPECT_EQ(text, "DLP_NotFound");
  EXPECT_TRUE(log.Contains("Library did not returned string for Unknown key (DLP_NotFound)"));
  EXPECT_FALSE(package.StringGet(0, "Broken", text));
  EXPECT_TRUE(log.Contains("Library did not returned string for Broken (DLP_CallError)"));
  EXPECT_TRUE(package.LanguageDllUnLoad());
  EXPECT_FALSE(package.Loaded());
  EXPECT_TRUE(
      log.InOrder({"The library English.so successfully loaded",
                   "Function LanguageDLLLanguageStringGet initialized successfully", "Language unloaded"}));
}

TEST(LanguageDLLWorks, LoadingFailures) {
  MemoryLog log;
  TLanguageDLLWorks unnamed;
  unnamed.SetProgramLog(log.Log());
  unnamed.SetDLLPath(kTestPackages);
  // No DLL name was set, so loading fails and the logged text has nothing after "library ".
  EXPECT_FALSE(unnamed.LanguageDllLoad());
  EXPECT_TRUE(log.Contains("Can't load the library "));

  TLanguageDLLWorks mute;
  mute.SetProgramLog(log.Log());
  mute.SetDLLPath(kTestPackages);
  mute.SetDLLName("SpanishNoStrings.so");
  // A package without the string export fails to load, and later lookups fail with DLP_CallError.
  EXPECT_FALSE(mute.LanguageDllLoad());
  EXPECT_TRUE(log.Contains("Function LanguageDLLLanguageStringGet not found"));
  std::string text;
  EXPECT_FALSE(mute.StringGet(0, "Both", text));
  EXPECT_EQ(text, "DLP_CallError");
  EXPECT_TRUE(log.Contains("DLL Error: function LanguageDLLLanguageStringGet not found"));
  // Unload is called even after the failed load, and its result is not checked.
  mute.LanguageDllUnLoad();
}

TEST(LanguageWorksPackages, FindsTheAcceptedPackagesSortedByName) {
  PackageFolder folder({"Russian", "English", "German", "FrenchByRobot", "ItalianNoExtended",
                        "DutchProtocol2", "PolishOtherProgram"});
  // A directory named like a package must be skipped rather than reported as found.
  fs::create_directory(folder.Path() + "Folder.so");
  MemoryLog log;
  TLanguageWorks works;
  NewPackageService(works, log, folder.Path());
  const TAvalibleLanguageArray& list = works.AvalibleLanguageArray();
  // The list is sorted by file name: English, FrenchByRobot, German, ItalianNoExtended, Russian,
  // hence 1033, 1036, 1031, 1040, 1049. DutchProtocol2 and PolishOtherProgram are left out.
  EXPECT_EQ(IDs(list), (std::vector<uint32_t>{1033, 1036, 1031, 1040, 1049}));
  EXPECT_EQ(list[0].DLLName, "English.so");
  EXPECT_EQ(list[0].TranslatedBy, ConstLanguageExtendedInfoTranlatedDeveloperHuman);
  // Index 3 is ItalianNoExtended, which gave no extended information.
  EXPECT_EQ(list[3].TranslatedBy, ConstLanguageExtendedInfoTranlatedByUnknown);
  EXPECT_TRUE(log.Contains("Found library DutchProtocol2.so"));
  EXPECT_TRUE(log.Contains("Library PolishOtherProgram.so was created for another application"));
  EXPECT_TRUE(log.Contains("Russian.so contents Russian (Русский), ID 1049"));
  EXPECT_FALSE(log.Contains("Found library Folder.so"));
  EXPECT_FALSE(log.Contains("No language DLL for default language found"));
}

TEST(LanguageWorksPackages, EmptyFolderAndMissingDefaultAreReported) {
  PackageFolder folder({"German"});
  MemoryLog log;
  TLanguageWorks works;
  NewPackageService(works, log, folder.Path());
  EXPECT_EQ(IDs(works.AvalibleLanguageArray()), std::vector<uint32_t>{1031});
  // Without the English package the default is missing, which is logged, while German stays
  // available.
  EXPECT_TRUE(log.Contains("No language DLL for default language found"));

  PackageFolder empty({});
  MemoryLog emptyLog;
  TLanguageWorks none;
  NewPackageService(none, emptyLog, empty.Path());
  EXPECT_TRUE(none.AvalibleLanguageArray().empty());
  EXPECT_TRUE(emptyLog.Contains("No language DLL found at " + empty.Path()));
}

TEST(LanguageWorksPackages, AutomaticSelectionComparesWholeIDsAndHonoursThePolicy) {
  PackageFolder folder({"English", "German", "FrenchByRobot", "ItalianNoExtended"});
  struct Case {
    uint32_t user;
    uint32_t chosen;
  };
  // Austrian German is not German; a robot translation and an unknown translator are not chosen.
  const Case cases[] = {{1031, 1031}, {3079, 1033}, {1036, 1033}, {1040, 1033}, {1033, 1033}};
  for (const Case& c : cases) {
    MemoryLog log;
    TLanguageWorks works;
    NewPackageService(works, log, folder.Path());
    works.LanguageLoadAuto(c.user);
    EXPECT_EQ(works.LanguageInUseID(), c.chosen) << c.user;
    // The Both text shows which package actually answered, not just the recorded ID.
    EXPECT_EQ(works.StringGet(0, "Both"), c.chosen == 1031 ? "German both" : "English both") << c.user;
  }
}

TEST(LanguageWorksPackages, TextsFallBackToTheDefaultPackage) {
  PackageFolder folder({"English", "Russian", "SpanishNoStrings"});
  MemoryLog log;
  TLanguageWorks works;
  NewPackageService(works, log, folder.Path());
  // Before any LanguageLoad nothing answers, not even the default package.
  EXPECT_EQ(works.StringGet(0, "Both"), kLanguageErrorText);

  works.LanguageLoad(1049);
  EXPECT_EQ(works.StringGet(0, "Both"), "Russian both");
  EXPECT_EQ(works.StringGet(0, "Only English"), "English only");
  // The fallback to English shows in the log as a DLP_NotFound from the Russian package.
  EXPECT_TRUE(log.Contains("Library did not returned string for Only English (DLP_NotFound)"));
  EXPECT_EQ(works.StringGet(0, "Nowhere"), kLanguageErrorText);
  EXPECT_EQ(works.StringGetFromDefaultLanguage(0, "Both"), "English both");

  // A package without the string export leaves every text to the default package.
  works.LanguageReload(3082);
  // After this reload, the default package still answers Both.
  EXPECT_EQ(works.StringGet(0, "Both"), "English both");
  works.LanguageUnload();
  // Unloading drops the default package too, so lookups give the error text again.
  EXPECT_EQ(works.StringGet(0, "Both"), kLanguageErrorText);
}

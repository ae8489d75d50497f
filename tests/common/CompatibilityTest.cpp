/*
 * Checks how TCompatibility answers whether a version is accepted (CompabilityCheck) and whether
 * it is tested (TestedCheck), and how TTempVariables fills its data from the environment. The
 * helper puts every listed version into the tested list, adds the compatible ones to the accepted
 * list, and then sets the two automatic rules: accepting newer versions on, and treating newer
 * versions as tested off. The expectations show that the automatic rule accepts anything at or
 * above the lowest accepted version. Without its rule, TestedCheck matches only exact listed
 * entries, and the platform id must match as well.
 */
#include <gtest/gtest.h>

#include "common/CompatibilityClass.h"
#include "common/TempVariablesClass.h"
#include "support/EnvScope.h"

namespace {

// The accepted and tested lists of a program that ran on the versions 5.0.2195 to 6.2.9200.
TCompatibility ListedCompatibility() {
  // One listed version; compatible decides whether it is also added to the accepted list.
  struct Row {
    uint32_t major, minor, build;
    bool compatible;
  };
  const Row rows[] = {{5, 0, 2195, false}, {5, 1, 2600, true}, {5, 2, 3790, true}, {6, 0, 6000, true},
                      {6, 0, 6001, true},  {6, 0, 6002, true}, {6, 1, 7600, true}, {6, 1, 7601, true},
                      {6, 2, 8400, true},  {6, 2, 9200, true}};
  TCompatibility compatibility;
  // Every row goes into the tested list, including 5.0.2195, so that version is tested but not
  // accepted.
  for (const Row& r : rows) compatibility.TestedAdd(r.major, r.minor, r.build, 0);
  for (const Row& r : rows) {
    if (r.compatible) compatibility.CompabilityAdd(r.major, r.minor, r.build, 0);
  }
  compatibility.SetAutoTestedOnLastestVersions(false);
  compatibility.SetAutoCompabilityOnLastestVersions(true);
  return compatibility;
}

}  // namespace

TEST(Compatibility, NewerThanTheLowestAcceptedIsAccepted) {
  const TCompatibility compatibility = ListedCompatibility();
  EXPECT_EQ(compatibility.CompabilityArray().size(), 10u);  // the second list only flags the entries
  struct Case {
    uint32_t major, minor, build;
    bool compatible, tested;
  };
  // Traced: 6.3.9600 lies above the lowest accepted version 5.1.2600, so the automatic rule
  // accepts it even though it is not tested. 5.1.2599 is one build short. 4.90.99999 is refused
  // despite its large minor and build numbers, so the comparison goes by major first.
  const Case cases[] = {
      {6, 3, 9600, true, false},    {5, 0, 2195, false, true}, {5, 1, 2599, false, false},
      {5, 1, 2600, true, true},     {6, 0, 0, true, false},    {10, 0, 19045, true, false},
      {4, 90, 99999, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compatibility.CompabilityCheck(c.major, c.minor, c.build, 0), c.compatible)
        << c.major << "." << c.minor << "." << c.build;
    EXPECT_EQ(compatibility.TestedCheck(c.major, c.minor, c.build, 0), c.tested)
        << c.major << "." << c.minor << "." << c.build;
  }
  // The platform id is the last part of the version.
  EXPECT_TRUE(compatibility.TestedCheck(5, 1, 2600, 0));
  EXPECT_FALSE(compatibility.TestedCheck(5, 1, 2600, 2));
}

TEST(Compatibility, WithoutTheAutomaticRuleOnlyListedVersionsCount) {
  TCompatibility compatibility = ListedCompatibility();
  // With the automatic rule off, 6.3.9600 is no longer accepted, because only the nine flagged
  // rows count.
  compatibility.SetAutoCompabilityOnLastestVersions(false);
  EXPECT_FALSE(compatibility.CompabilityCheck(6, 3, 9600, 0));
  EXPECT_TRUE(compatibility.CompabilityCheck(6, 1, 7601, 0));
  // Turning the tested rule on makes an unlisted newer version tested, but 4.0.0 stays below every
  // listed one.
  compatibility.SetAutoTestedOnLastestVersions(true);
  EXPECT_TRUE(compatibility.TestedCheck(6, 3, 9600, 0));
  EXPECT_FALSE(compatibility.TestedCheck(4, 0, 0, 0));

  // A default-constructed instance has empty lists and answers false to both checks.
  TCompatibility empty;
  EXPECT_FALSE(empty.CompabilityCheck(6, 1, 0, 0));
  EXPECT_FALSE(empty.TestedCheck(6, 1, 0, 0));
}

TEST(Compatibility, BuildListsAcceptKernelsFromTheOldestListedOne) {
  TCompatibility compatibility;
  // The expectations show that the lowest version these build lists accept is 4.19.0, and that
  // 6.1.0 is listed as tested while 6.1.1 is not.
  CompatibilityBuildListsAdd(compatibility);
  EXPECT_TRUE(compatibility.AutoCompabilityOnLastestVersions());
  EXPECT_FALSE(compatibility.AutoTestedOnLastestVersions());
  EXPECT_FALSE(compatibility.CompabilityCheck(4, 18, 999, 0));
  EXPECT_TRUE(compatibility.CompabilityCheck(4, 19, 0, 0));
  EXPECT_TRUE(compatibility.CompabilityCheck(7, 2, 1, 0));
  EXPECT_TRUE(compatibility.TestedCheck(6, 1, 0, 0));
  EXPECT_FALSE(compatibility.TestedCheck(6, 1, 1, 0));

  // The kernel the tests run on is at least accepted.
  const platform::OSVERSIONINFOW os = platform::GetVersionEx();
  // This uses the running system's numbers, so the check depends on the host and fails on a kernel
  // older than the oldest accepted one.
  EXPECT_TRUE(compatibility.CompabilityCheck(os.dwMajorVersion, os.dwMinorVersion, os.dwBuildNumber, 0));
}

TEST(TempVariables, CapturesTheEnvironmentOnce) {
  // EnvScope sets TMPDIR and LC_ALL for this test only, so the values read below come from here.
  testsupport::EnvScope env{{"TMPDIR", "/var/tmp"}, {"LC_ALL", "ru_RU.UTF-8"}};
  TTempVariables variables;
  const TGlobalTempVariables& data = variables.Data();
  // A trailing slash is added to the folder taken from TMPDIR.
  EXPECT_EQ(data.TempFolderPath, "/var/tmp/");
  // The locale in LC_ALL is expected to become the language id 1049.
  EXPECT_EQ(data.UserDefaultLangID, 1049u);
  EXPECT_EQ(data.ProgramStartPath, platform::ApplicationFolder());
  EXPECT_EQ(data.MyDocumentsPath.back(), '/');
  EXPECT_EQ(data.OSInfo.dwMajorVersion, platform::GetVersionEx().dwMajorVersion);
  EXPECT_TRUE(data.CPUArhitecture86);
  EXPECT_FALSE(data.NeetToOpenSomeWindowAfterStart);
  EXPECT_GT(data.ProgramStatrDateTime, 40000.0);  // after the year 2009

  // The setter changes the captured data, and Data reflects the change afterwards.
  variables.SetNeetToOpenSomeWindowAfterStart(true);
  EXPECT_TRUE(variables.Data().NeetToOpenSomeWindowAfterStart);
}

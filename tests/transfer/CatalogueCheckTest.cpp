// The catalogue check on catalogues written by hand: what a volume must hold for a valid one, a refusal
// naming the culprit for every kind of forged entry.
#include <gtest/gtest.h>

#include <string>

#include "collections/ShortNamesCollectionClass.h"
#include "support/TempDir.h"
#include "transfer/CatalogueCheckWorks.h"

namespace {

TCatalogueFile File(int64_t Size, std::vector<TCataloguePath> Paths) { return {Size, std::move(Paths)}; }

TEST(CatalogueCheckTest, MeasuresEntriesAndBytesOfAValidCatalogue) {
  TImageCatalogue catalogue;
  // One content at two paths, one long name (three entries: two long-name parts and the short one).
  catalogue.Files.push_back(File(1000, {{"E:\\", "A.TXT"}, {"E:\\boot\\", "a.txt"}}));
  catalogue.Files.push_back(File(0, {{"E:\\boot\\syslinux\\", "A long file name.cfg"}}));
  catalogue.Folders = {"boot", "boot\\syslinux"};

  const TCatalogueVerdict verdict = TCatalogueCheckWorks::Check(catalogue);

  ASSERT_TRUE(verdict.Valid) << verdict.Refusal;
  EXPECT_EQ(verdict.BytesTotal, 2000);
  EXPECT_EQ(verdict.Content.FileSizes, (std::vector<int64_t>{1000, 1000, 0}));
  // Root: A.TXT and the folder "boot". "boot": a.txt, "syslinux", "." and "..". "boot\syslinux": the long
  // name's three entries, "." and "..". Folders below the root come in the order of their upper-case paths.
  EXPECT_EQ(verdict.Content.RootEntries, 2);
  EXPECT_EQ(verdict.Content.FolderEntries, (std::vector<int64_t>{4, 5}));
}

// A kept short name that shows the name spares its long-name entries; one that does not show it needs them,
// even for a name that would fit a short entry of its own.
TEST(CatalogueCheckTest, KeptShortNamesDecideWhichNamesTakeLongNameEntries) {
  testsupport::TempDir dir;
  TShortNamesCollection shortNames;
  shortNames.SetCollectionFileFolder(dir.Path() + "/");
  shortNames.SetCollectionFileName("ShortNames.collection");
  uint32_t code = 0;
  ASSERT_TRUE(shortNames.CollectionOpen(code));
  const auto keep = [&](const std::string& path, const std::string& bytes, uint8_t caseFlags) {
    platform::ExactShortName name;
    std::copy(bytes.begin(), bytes.end(), name.Bytes.begin());
    name.CaseFlags = caseFlags;
    ASSERT_TRUE(shortNames.Add(path, name, code)) << path << " " << code;
  };
  keep("E:\\README.TXT", "README~1TXT", 0);
  keep("E:\\Р.TXT", std::string("\x90") + "       TXT", 0);
  keep("E:\\boot", "BOOT~1     ", 0);
  keep("E:\\boot\\a.txt", "A       TXT", 0x18);
  TImageCatalogue catalogue;
  catalogue.Files.push_back(File(1, {{"E:\\", "README.TXT"}, {"E:\\", "Р.TXT"}, {"E:\\boot\\", "a.txt"}}));
  catalogue.Folders = {"boot"};
  EXPECT_EQ(TCatalogueCheckWorks::Check(catalogue).Content.RootEntries, 1 + 2 + 1);

  catalogue.ShortNames = &shortNames;
  const TCatalogueVerdict verdict = TCatalogueCheckWorks::Check(catalogue);
  EXPECT_EQ(verdict.Content.RootEntries, 2 + 1 + 2);
  EXPECT_EQ(verdict.Content.FolderEntries, (std::vector<int64_t>{3}));
}

TEST(CatalogueCheckTest, AnEmptyCatalogueTakesNothing) {
  const TCatalogueVerdict verdict = TCatalogueCheckWorks::Check({});
  ASSERT_TRUE(verdict.Valid);
  EXPECT_EQ(verdict.BytesTotal, 0);
  EXPECT_EQ(verdict.Content.RootEntries, 0);
  EXPECT_TRUE(verdict.Content.FolderEntries.empty());
}

struct TForgedCase {
  const char* Name;
  TImageCatalogue Catalogue;
  const char* Culprit;
};

class CatalogueRefusalTest : public testing::TestWithParam<TForgedCase> {};

TEST_P(CatalogueRefusalTest, RefusesAndNamesTheCulprit) {
  const TCatalogueVerdict verdict = TCatalogueCheckWorks::Check(GetParam().Catalogue);
  EXPECT_FALSE(verdict.Valid);
  EXPECT_NE(verdict.Refusal.find("not valid"), std::string::npos) << verdict.Refusal;
  EXPECT_NE(verdict.Refusal.find(GetParam().Culprit), std::string::npos) << verdict.Refusal;
}

TImageCatalogue OneFile(int64_t Size, const std::string& Folder, const std::string& Name) {
  return {{File(Size, {{Folder, Name}})}, {}};
}

TImageCatalogue OneFolder(const std::string& Folder) { return {{}, {Folder}}; }

INSTANTIATE_TEST_SUITE_P(
    Forged, CatalogueRefusalTest,
    testing::Values(TForgedCase{"NegativeSize", OneFile(-1, "E:\\", "A"), "-1 bytes"},
                    TForgedCase{"SizeBeyondFat", OneFile(0x100000000LL, "E:\\", "A"), "4294967296 bytes"},
                    TForgedCase{"NameWithBackslash", OneFile(1, "E:\\", "a\\b"), "a\\b"},
                    TForgedCase{"NameDotDot", OneFile(1, "E:\\", ".."), "E:\\.."},
                    TForgedCase{"EmptyName", OneFile(1, "E:\\dir\\", ""), "E:\\dir\\"},
                    TForgedCase{"FolderClimbsOut", OneFile(1, "E:\\..\\", "x"), "E:\\..\\x"},
                    TForgedCase{"FolderWithoutDrive", OneFile(1, "\\dir\\", "x"), "\\dir\\x"},
                    TForgedCase{"FolderWithoutEndingDelimiter", OneFile(1, "E:\\dir", "x"), "E:\\dirx"},
                    TForgedCase{"FolderWithColon", OneFile(1, "E:\\c:d\\", "x"), "c:d"},
                    TForgedCase{"FolderWithNul", OneFile(1, std::string("E:\\a\0b\\", 7), "x"), "E:\\a?b\\x"},
                    TForgedCase{"StoredFolderDot", OneFolder("a\\.\\b"), "a\\.\\b"},
                    TForgedCase{"StoredFolderDoubleDelimiter", OneFolder("a\\\\b"), "a\\\\b"},
                    TForgedCase{"StoredFolderAbsolute", OneFolder("\\a"), "\\a"},
                    TForgedCase{"StoredFolderSlash", OneFolder("a/b"), "a/b"}),
    [](const testing::TestParamInfo<TForgedCase>& Info) { return std::string(Info.param.Name); });

TEST(CatalogueCheckTest, RefusesAForgedEntryBehindValidOnes) {
  TImageCatalogue catalogue = OneFile(10, "E:\\", "GOOD.TXT");
  catalogue.Files.push_back(File(10, {{"E:\\", "ALSO.TXT"}, {"E:\\..\\", "EVIL.TXT"}}));
  EXPECT_FALSE(TCatalogueCheckWorks::Check(catalogue).Valid);
}

}  // namespace

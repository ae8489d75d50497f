/*
 * Tests how system facts are derived from the host in Windows-style form: kernel release numbers,
 * the `OSVERSIONINFOW` filled from them, the admin check, language ids from locale names and
 * environment variables, and the documents, temp and application folders. The folder tests change
 * `HOME`, `XDG_CONFIG_HOME` and `TMPDIR` through `EnvScope`, so the results depend only on the
 * files each test writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/SystemInfo.h"
#include "support/EnvScope.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::EnvScope;

TEST(SystemInfo, KernelReleaseGivesThreeNumbers) {
  struct Case {
    const char* release;
    uint32_t major, minor, build;
  };
  // Up to three leading dot-separated numbers are read, and each stops at its first non-digit.
  // Missing or unreadable parts become 0, and a part too large for 32 bits saturates to
  // 4294967295.
  const Case cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"6.18.44-fc-v1607", 6, 18, 44},
      {"5.15", 5, 15, 0},
      {"4.19.0+", 4, 19, 0},
      {"6.8.0.1.2", 6, 8, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"99999999999.1.2", 4294967295u, 1, 2},
  };
  for (const Case& c : cases) {
    // The 7s show that every output is overwritten, even for a release that cannot be parsed.
    uint32_t major = 7, minor = 7, build = 7;
    KernelReleaseNumbers(c.release, major, minor, build);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
  }
}

TEST(SystemInfo, VersionAndRightsComeFromTheSystem) {
  std::string release, uid;
  ASSERT_EQ(testsupport::RunCommand("uname -r", &release), 0);
  ASSERT_EQ(testsupport::RunCommand("id -u", &uid), 0);
  release.erase(release.find_last_not_of('\n') + 1);
  uint32_t major, minor, build;
  KernelReleaseNumbers(release, major, minor, build);

  const OSVERSIONINFOW info = GetVersionEx();
  // 276 bytes is five 32-bit fields plus 128 16-bit characters. The CSD text starts with the
  // release and stays within 127 characters.
  EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(info.dwMajorVersion, major);
  EXPECT_EQ(info.dwMinorVersion, minor);
  EXPECT_EQ(info.dwBuildNumber, build);
  EXPECT_EQ(info.szCSDVersion.rfind(release, 0), 0u);
  EXPECT_LE(info.szCSDVersion.size(), 127u);
  // Admin means the effective user id is 0. `id -u` prints it with a newline.
  EXPECT_EQ(IsUserAnAdmin(), uid == "0\n");
}

TEST(SystemInfo, LanguageIdCarriesTheSubLanguage) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  // The locale's region selects the sub-language, so `en_US` and `en_GB` give different ids.
  // Encoding and `@` suffixes are ignored, language and region match in any case, a bare language
  // takes its default region, `C` and `POSIX` give 1033, and an unknown locale gives 1024.
  const Case cases[] = {
      {"ru_RU.UTF-8", 1049}, {"en_US", 1033},        {"en_GB.UTF-8", 2057}, {"de_AT.ISO-8859-1", 0x0C07},
      {"pt_BR", 0x0416},     {"uk_UA@euro", 0x0422}, {"ru", 1049},          {"EN_us", 1033},
      {"C.UTF-8", 1033},     {"POSIX", 1033},        {"xx_YY", 1024},
  };
  for (const Case& c : cases) EXPECT_EQ(LangIDFromLocaleName(c.locale), c.id) << c.locale;

  {
    // `LC_ALL` wins over `LC_MESSAGES` and `LANG`. An empty `LC_ALL` with the others unset falls
    // back to 1033.
    EnvScope env{{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "ru_RU.UTF-8"}};
    EXPECT_EQ(GetUserDefaultLangID(), 1049);
  }
  {
    EnvScope env{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU.UTF-8"}};
    EXPECT_EQ(GetUserDefaultLangID(), 2057);
  }
  {
    EnvScope env{{"LC_ALL", ""}, {"LC_MESSAGES", nullptr}, {"LANG", nullptr}};
    EXPECT_EQ(GetUserDefaultLangID(), 1033);
  }
}

TEST(SystemInfo, DocumentsFolderFollowsTheUserDirsFile) {
  testsupport::TempDir home;
  std::filesystem::create_directories(home.File(".config"));
  std::filesystem::create_directories(home.File("Dokumente"));
  const std::string dirs = home.File(".config/user-dirs.dirs");
  EnvScope env{{"HOME", home.Path().c_str()}, {"XDG_CONFIG_HOME", nullptr}};

  // Each `std::ofstream` below replaces the whole file. With no file, or when the named folder is
  // missing, the result is the home folder.
  EXPECT_EQ(DocumentsFolder(), home.Path() + "/");  // no user-dirs file

  std::ofstream(dirs) << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(DocumentsFolder(), home.File("Dokumente") + "/");

  // An absolute path that already ends in a slash comes back with a single slash.
  std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"" << home.Path() << "/Dokumente/\"\n";
  EXPECT_EQ(DocumentsFolder(), home.File("Dokumente") + "/");

  std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n";
  EXPECT_EQ(DocumentsFolder(), home.Path() + "/");

  std::filesystem::create_directories(home.File("elsewhere/Docs"));
  std::ofstream(home.File("elsewhere/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  // The `.config` file now names `Missing`, so getting `Dokumente` here proves the file under
  // `XDG_CONFIG_HOME` is the one being read.
  EnvScope config{{"XDG_CONFIG_HOME", home.File("elsewhere").c_str()}};
  EXPECT_EQ(DocumentsFolder(), home.File("Dokumente") + "/");
}

TEST(SystemInfo, TempAndApplicationFoldersEndWithADelimiter) {
  {
    // A delimiter is appended to `TMPDIR`. Without `TMPDIR`, the result is `/tmp/`.
    EnvScope env{{"TMPDIR", "/var/tmp/velloran"}};
    EXPECT_EQ(TempFolder(), "/var/tmp/velloran/");
  }
  {
    EnvScope env{{"TMPDIR", nullptr}};
    EXPECT_EQ(TempFolder(), "/tmp/");
  }
  // The test binary runs from the build's `tests` folder. The application folder is that folder's
  // canonical path, and the executable's file name starts with it.
  const std::string tests = std::filesystem::canonical(VELLORAN_BINARY_DIR "/tests").string() + "/";
  EXPECT_EQ(ApplicationFolder(), tests);
  EXPECT_EQ(ApplicationFileName().rfind(tests, 0), 0u);
}

// Facts about the machine and the user that the programs capture at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The running kernel's version in the shape the programs know: "6.1.0-18-amd64" gives major 6, minor 1,
// build 0; the text holds the kernel release and build description.
struct OSVERSIONINFOW {
  uint32_t dwOSVersionInfoSize = 276;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;  // at most 127 characters
};

OSVERSIONINFOW GetVersionEx();
// Splits a kernel release such as "6.1.0-18-amd64" or "5.15" into its three leading numbers.
void KernelReleaseNumbers(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build);

// The effective user is root.
bool IsUserAnAdmin();

// The user's documents folder with a trailing '/': XDG_DOCUMENTS_DIR of the user-dirs file when that folder
// exists, else the home folder; empty when neither is known.
std::string DocumentsFolder();
// $TMPDIR, else /tmp, with a trailing '/'.
std::string TempFolder();
// The folder of the running program file, with a trailing '/'; empty when it cannot be read.
std::string ApplicationFolder();
// The full path of the running program file.
std::string ApplicationFileName();

// The Windows language id (primary language and sub-language) of the user's locale, taken from LC_ALL,
// LC_MESSAGES or LANG: ru_RU gives 1049, en_US 1033, en_GB 2057. The C/POSIX locale counts as en_US; an
// unknown language gives 1024 (neutral language, default sub-language).
uint16_t GetUserDefaultLangID();
uint16_t LangIDFromLocaleName(const std::string& locale);

}  // namespace platform

/*
 * Answers questions about the system and the user in the shapes the program's Windows-style
 * interfaces expect: version numbers from uname, whether the effective user is root, well-known
 * folders, and a language id from the locale variables. Folder results end in '/' unless empty,
 * and each lookup falls back to a default or an empty result instead of reporting an error.
 */
#include "platform/SystemInfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace platform {

namespace {

constexpr size_t kCSDVersionMax = 127;

std::string WithDelimiter(std::string path) {
  // An empty path stays empty, so a caller can tell that no folder was found.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HomeFolder() {
  // HOME wins; only when it is unset or empty does the effective user's password entry supply the
  // folder.
  std::string home = EnvironmentValue("HOME");
  if (home.empty()) {
    const passwd* user = getpwuid(geteuid());
    if (user != nullptr && user->pw_dir != nullptr) home = user->pw_dir;
  }
  return home;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path, as the user-dirs file states it.
std::string XdgDocumentsFolder(const std::string& home) {
  // XDG_CONFIG_HOME, else ~/.config; with neither there is no documents folder.
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::string line;
  while (std::getline(file, line)) {
    // The first line starting with the key decides: with home /home/u,
    // XDG_DOCUMENTS_DIR="$HOME/Docs" gives /home/u/Docs, while a relative value or an unclosed
    // quote gives an empty string.
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) return "";
    std::string value = line.substr(key.size(), end - key.size());
    if (value.compare(0, 5, "$HOME") == 0) {
      if (home.empty()) return "";
      value = home + value.substr(5);
    }
    return value.empty() || value.front() != '/' ? std::string() : value;
  }
  return "";
}

struct LanguageCode {
  std::string_view language;
  uint16_t primary;
};

// Windows primary language ids.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C},
    {"eu", 0x2D}, {"mk", 0x2F}, {"ka", 0x37}, {"hi", 0x39}, {"kk", 0x3F}, {"ky", 0x40}, {"uz", 0x43},
    {"tt", 0x44},
};

struct RegionCode {
  std::string_view language;
  std::string_view country;
  uint16_t id;
};

// Full ids whose sub-language is not the default one.
constexpr RegionCode kRegions[] = {
    {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009}, {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"es", "ES", 0x0C0A},
    {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"it", "CH", 0x0810}, {"pt", "PT", 0x0816},
    {"nl", "BE", 0x0813}, {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004}, {"sv", "FI", 0x081D}, {"ru", "MD", 0x0819},
};

constexpr uint16_t kSubLangDefault = 1;
constexpr uint16_t kLangIDEnglishUS = 0x0409;
// The id returned for a language neither table lists: the default sub-language with primary id 0.
constexpr uint16_t kLangIDNeutral = kSubLangDefault << 10;

}  // namespace

void KernelReleaseNumbers(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build) {
  uint32_t numbers[3] = {0, 0, 0};
  size_t pos = 0;
  for (uint32_t& number : numbers) {
    // Up to three dot-separated numbers are read and parsing stops at the first non-digit:
    // "6.8.0-45-generic" gives 6, 8, 0 and "5.15" gives 5, 15, 0.
    if (pos >= release.size() || !std::isdigit(static_cast<unsigned char>(release[pos]))) break;
    while (pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos]))) {
      const uint64_t next = uint64_t{number} * 10 + static_cast<uint32_t>(release[pos] - '0');
      // A number too long for 32 bits saturates at UINT32_MAX instead of wrapping.
      number = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
      ++pos;
    }
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  major = numbers[0];
  minor = numbers[1];
  build = numbers[2];
}

OSVERSIONINFOW GetVersionEx() {
  OSVERSIONINFOW info;
  utsname name{};
  // If uname fails, info is returned as constructed.
  if (uname(&name) != 0) return info;
  KernelReleaseNumbers(name.release, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  info.szCSDVersion = std::string(name.release) + " " + name.version;
  // The release and version text is cut to kCSDVersionMax bytes.
  if (info.szCSDVersion.size() > kCSDVersionMax) info.szCSDVersion.resize(kCSDVersionMax);
  return info;
}

bool IsUserAnAdmin() { return geteuid() == 0; }

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  const std::string documents = XdgDocumentsFolder(home);
  // The XDG folder counts only when it exists as a folder; otherwise the home folder is used.
  return WithDelimiter(IsFolder(documents) ? documents : home);
}

std::string TempFolder() {
  const std::string temp = EnvironmentValue("TMPDIR");
  return WithDelimiter(temp.empty() ? std::string("/tmp") : temp);
}

std::string ApplicationFileName() {
  std::string path(4096, '\0');
  // readlink writes no terminator; a result that fills the whole 4096-byte buffer may be truncated
  // and is refused.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path;
}

std::string ApplicationFolder() {
  const std::string file = ApplicationFileName();
  const size_t slash = file.rfind('/');
  // The folder keeps its trailing slash; an empty file name gives an empty folder.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

uint16_t LangIDFromLocaleName(const std::string& locale) {
  // The codeset and modifier are dropped ("de_CH.UTF-8@euro" gives "de_CH"), then language is
  // lower-cased and country upper-cased before lookup.
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return kLangIDEnglishUS;
  const size_t separator = name.find_first_of("_-");
  std::string language = name.substr(0, separator);
  std::string country = separator == std::string::npos ? std::string() : name.substr(separator + 1);
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A regional id is tried first, then the language's default sub-language: "en_GB" gives 0x0809
  // from kRegions, while "de_DE" is not there and gives 1 << 10 | 0x07 = 0x0407.
  for (const RegionCode& region : kRegions) {
    if (region.language == language && region.country == country) return region.id;
  }
  for (const LanguageCode& code : kLanguages) {
    if (code.language == language) return static_cast<uint16_t>(kSubLangDefault << 10 | code.primary);
  }
  return kLangIDNeutral;
}

uint16_t GetUserDefaultLangID() {
  // The first non-empty variable decides, even when its locale is unknown and gives
  // kLangIDNeutral; with none set, US English is assumed.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = EnvironmentValue(variable);
    if (!value.empty()) return LangIDFromLocaleName(value);
  }
  return kLangIDEnglishUS;
}

}  // namespace platform

// A language package: a shared object beside the wizard that answers the five exports with one language
// table. Built once per language; VELLORAN_LANGUAGE_TABLE names the table.
#include <string>
#include <unordered_map>

#include "common/ProductIdentity.h"
#include "language/LanguageDLLClassHeaders.h"
#include "languages/LanguageTable.h"
#include "platform/Strings.h"

// Exported functions get C names and default visibility, so the program can find them by those
// names even when the rest of the package is built with hidden symbols.
#define VELLORAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The build defines the macro as one language table, such as LanguageTableEnglish, so each package
// answers with exactly one language.
const TLanguageTable& Table() { return VELLORAN_LANGUAGE_TABLE; }

// The texts handed out live as long as the package is loaded.
struct TPackageTexts {
  // Members are initialised in declaration order; Info must stay first because the UTF-16 copies
  // below read from it.
  TProgramInfoData Info = ProductProgramInfoData(TProductProgram::Velloran);
  std::u16string ProgramStatus = platform::Utf8ToUtf16(Info.ProgramStatus);
  std::u16string ProgramDate = platform::Utf8ToUtf16(Info.ProgramDate);
  std::u16string ManufactorName = platform::Utf8ToUtf16(Info.ManufactorName);
  std::u16string ProgramName = platform::Utf8ToUtf16(Info.ProgramName);
  std::u16string ProgramCodeName = platform::Utf8ToUtf16(Info.ProgramCodeName);
  std::u16string ProgramType = platform::Utf8ToUtf16(Info.ProgramType);
  std::u16string NameOnEnglish = platform::Utf8ToUtf16(Table().NameOnEnglish);
  std::u16string NameOnLocal = platform::Utf8ToUtf16(Table().NameOnLocal);
  // Keys are matched without regard to case, as the program's own tables match them.
  std::unordered_map<std::string, std::u16string> Texts;

  TPackageTexts() {
    for (size_t i = 0; i < Table().Count; ++i) {
      // Keys are stored upper-cased, so "Title" and "TITLE" meet; when two entries differ only in
      // case, emplace keeps the first and drops the later one.
      Texts.emplace(platform::UpperCase(Table().Entries[i].TextPoint),
                    platform::Utf8ToUtf16(Table().Entries[i].Text));
    }
  }
};

const TPackageTexts& PackageTexts() {
  // The texts are built once, on the first call of any export that needs them, and stay at fixed
  // addresses until the package is unloaded, so the handed-out pointers remain valid.
  static const TPackageTexts texts;
  return texts;
}

}  // namespace

VELLORAN_EXPORT uint32_t LanguageDLLProtocolVersionGet() { return kLanguageDLLProtocolVersion; }

VELLORAN_EXPORT bool LanguageDLLInfoGet(TProgramInfoDataPChar* Info) {
  const TPackageTexts& texts = PackageTexts();
  Info->ProgramInfoVersion = texts.Info.ProgramInfoVersion;
  // The three identity codes are 8-bit, so they point straight into Info's strings; the other
  // texts point to their UTF-16 copies.
  Info->KestrovaProductCode = texts.Info.KestrovaProductCode.c_str();
  Info->KestrovaProgramCode = texts.Info.KestrovaProgramCode.c_str();
  Info->KestrovaBinaryCode = texts.Info.KestrovaBinaryCode.c_str();
  Info->ProgramVersion = texts.Info.ProgramVersion;
  Info->ProgramStatus = texts.ProgramStatus.c_str();
  Info->IngerearingRelease = texts.Info.IngerearingRelease;
  Info->ProgramDate = texts.ProgramDate.c_str();
  Info->ManufactorName = texts.ManufactorName.c_str();
  Info->ProgramName = texts.ProgramName.c_str();
  Info->ProgramCodeName = texts.ProgramCodeName.c_str();
  Info->UseCodeName = texts.Info.UseCodeName;
  Info->ProgramType = texts.ProgramType.c_str();
  Info->UseProgramType = texts.Info.UseProgramType;
  return true;
}

VELLORAN_EXPORT bool LanguageDLLLanguageInfoGet(TLanguageInfoPChar* Info) {
  // The ID comes straight from the table, while the two names come from the UTF-16 copies built
  // once.
  Info->ID = Table().ID;
  Info->NameOnEnglish = PackageTexts().NameOnEnglish.c_str();
  Info->NameOnLocal = PackageTexts().NameOnLocal.c_str();
  return true;
}

VELLORAN_EXPORT bool LanguageDLLLanguageInfoExtendedGet(uint32_t A, int32_t* B, int32_t*, int32_t*) {
  // Any request other than 1 fails without touching B; the last two pointers are never written.
  if (A != LanguageExtendedInfoRequestTranlatedBy) return false;
  *B = ConstLanguageExtendedInfoTranlatedDeveloperHuman;
  return true;
}

VELLORAN_EXPORT const char16_t* LanguageDLLLanguageStringGet(uint32_t, const char16_t* TextPoint) {
  // Static strings, so the returned pointers stay valid after the call.
  static const std::u16string notFound = u"DLP_NotFound";
  static const std::u16string callError = u"DLP_CallError";
  // A null key is answered with the call-error text rather than a lookup; the ID argument is
  // ignored.
  if (TextPoint == nullptr) return callError.c_str();
  const auto& texts = PackageTexts().Texts;
  // The key is upper-cased as the table keys were, then looked up; a missing key gives the
  // not-found text.
  const auto found = texts.find(platform::UpperCase(platform::Utf16ToUtf8(TextPoint)));
  return found != texts.end() ? found->second.c_str() : notFound.c_str();
}

// A language package for the tests, built in variants: PACKAGE_ID chooses the language; the other macros
// make it misbehave in one way each.
#include <cstdint>
#include <string>

#include "language/LanguageDLLClassHeaders.h"

// Gives each export a C name and default visibility, so a loader can look it up by name in the
// shared library.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef PACKAGE_PROTOCOL
// Variants may redefine the protocol number and the translated-by value; these are the defaults.
#define PACKAGE_PROTOCOL 1
#endif
#ifndef PACKAGE_TRANSLATED_BY
#define PACKAGE_TRANSLATED_BY 1
#endif

namespace {

struct TNames {
  uint32_t ID;
  const char16_t* NameOnEnglish;
  const char16_t* NameOnLocal;
};

constexpr TNames kNames[] = {
    {1033, u"English", u"English"},  {1049, u"Russian", u"Русский"},  {1031, u"German", u"Deutsch"},
    {1036, u"French", u"Français"},  {1040, u"Italian", u"Italiano"}, {3082, u"Spanish", u"Español"},
    {1043, u"Dutch", u"Nederlands"}, {1045, u"Polish", u"Polski"},
};

// Returns the kNames entry whose ID equals PACKAGE_ID. A build with an ID not in the table reports
// the first entry, English.
const TNames& Names() {
  for (const TNames& names : kNames) {
    if (names.ID == PACKAGE_ID) return names;
  }
  return kNames[0];
}

}  // namespace

TEST_EXPORT uint32_t LanguageDLLProtocolVersionGet() { return PACKAGE_PROTOCOL; }

// Fills the same program info in every variant, except that PACKAGE_OTHER_PROGRAM reports a
// different program code.
TEST_EXPORT bool LanguageDLLInfoGet(TProgramInfoDataPChar* Info) {
  Info->ProgramInfoVersion = 2;
  Info->KestrovaProductCode = "KSTVVLRN0001";
#ifdef PACKAGE_OTHER_PROGRAM
  Info->KestrovaProgramCode = "KSTVOTHERP01";
#else
  Info->KestrovaProgramCode = "KSTVVLRNWZ01";
#endif
  Info->KestrovaBinaryCode = "TESTPACKAGE1";
  Info->ProgramVersion.Main = 7;
  Info->ProgramVersion.Fourth = 9;
  Info->ProgramStatus = u"test";
  Info->IngerearingRelease = true;
  Info->ProgramDate = u"01/02/2003";
  Info->ManufactorName = u"Kestrova";
  Info->ProgramName = u"Test package";
  Info->ProgramCodeName = u"Probe";
  Info->UseCodeName = false;
  Info->ProgramType = u"language";
  Info->UseProgramType = true;
  return true;
}

TEST_EXPORT bool LanguageDLLLanguageInfoGet(TLanguageInfoPChar* Info) {
  Info->ID = Names().ID;
  Info->NameOnEnglish = Names().NameOnEnglish;
  Info->NameOnLocal = Names().NameOnLocal;
  return true;
}

#ifndef PACKAGE_NO_EXTENDED
// Only request 1 is answered: B gets PACKAGE_TRANSLATED_BY, and C and D get -1. Any other request
// returns false and leaves the outputs alone.
TEST_EXPORT bool LanguageDLLLanguageInfoExtendedGet(uint32_t A, int32_t* B, int32_t* C, int32_t* D) {
  if (A != 1) return false;
  *B = PACKAGE_TRANSLATED_BY;
  *C = -1;
  *D = -1;
  return true;
}
#endif

#ifndef PACKAGE_NO_STRINGS
// "Both" is known to every package, "Only English" to the English one; "Broken" fails the call.
TEST_EXPORT const char16_t* LanguageDLLLanguageStringGet(uint32_t, const char16_t* TextPoint) {
  // Built once, on the first call, and kept static, so the returned pointer stays valid after the
  // function returns.
  static const std::u16string both = std::u16string(Names().NameOnEnglish) + u" both";
  const std::u16string key = TextPoint;
  if (key == u"Both") return both.c_str();
  // Only the 1033 build knows this key; every other build falls through to the not-found marker.
  if (key == u"Only English" && PACKAGE_ID == 1033) return u"English only";
  // Failures are reported as marker strings in place of a text, never as a null pointer.
  if (key == u"Broken") return u"DLP_CallError";
  return u"DLP_NotFound";
}
#endif

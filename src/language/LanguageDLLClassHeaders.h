// The interface between the program and a language package: the five exported functions and the records
// they fill. Field order and widths are fixed; pointers have the platform's width. Texts handed over are
// NUL-terminated, 8-bit for the identity codes and UTF-16 otherwise, and stay valid until the caller has
// copied them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ProgramInfoClassHeaders.h"
#include "language/LanguageClassHeaders.h"

struct TProgramInfoDataPChar {
  uint32_t ProgramInfoVersion;
  const char* KestrovaProductCode;
  const char* KestrovaProgramCode;
  const char* KestrovaBinaryCode;
  TProgramVersionData ProgramVersion;
  const char16_t* ProgramStatus;
  bool IngerearingRelease;
  const char16_t* ProgramDate;
  const char16_t* ManufactorName;
  const char16_t* ProgramName;
  const char16_t* ProgramCodeName;
  bool UseCodeName;
  const char16_t* ProgramType;
  bool UseProgramType;
};

struct TLanguageInfoPChar {
  uint32_t ID;
  const char16_t* NameOnEnglish;
  const char16_t* NameOnLocal;
};

// With 4-byte pointers these are the 84- and 12-byte records of the original packages.
namespace languagedll_layout {
constexpr size_t P = sizeof(void*);
static_assert(sizeof(TProgramVersionData) == 32);
static_assert(offsetof(TProgramInfoDataPChar, KestrovaProductCode) == P);
static_assert(offsetof(TProgramInfoDataPChar, ProgramVersion) == 4 * P);
static_assert(offsetof(TProgramInfoDataPChar, ProgramStatus) == 4 * P + 32);
static_assert(offsetof(TProgramInfoDataPChar, IngerearingRelease) == 5 * P + 32);
static_assert(offsetof(TProgramInfoDataPChar, ProgramDate) == 6 * P + 32);
static_assert(offsetof(TProgramInfoDataPChar, UseCodeName) == 10 * P + 32);
static_assert(offsetof(TProgramInfoDataPChar, ProgramType) == 11 * P + 32);
static_assert(offsetof(TProgramInfoDataPChar, UseProgramType) == 12 * P + 32);
static_assert(sizeof(TProgramInfoDataPChar) == 13 * P + 32);
static_assert(P != 4 || sizeof(TProgramInfoDataPChar) == 84);
static_assert(sizeof(TLanguageInfoPChar) == 3 * P);
static_assert(P != 4 || sizeof(TLanguageInfoPChar) == 12);
}  // namespace languagedll_layout

// The only request the program sends to the extended export.
constexpr uint32_t LanguageExtendedInfoRequestTranlatedBy = 1;

constexpr uint32_t kLanguageDLLProtocolVersion = 1;

// Packages are the shared objects of this extension in the language folder.
inline constexpr const char* kLanguagePackageExtension = ".so";

// Answers of the string export that are no text.
inline constexpr const char* kLanguageDLLNotFound = "DLP_NotFound";
inline constexpr const char* kLanguageDLLCallError = "DLP_CallError";

extern "C" {
using TLanguageDLLProtocolVersionGet = uint32_t (*)();
using TLanguageDLLInfoGet = bool (*)(TProgramInfoDataPChar* Info);
using TLanguageDLLLanguageInfoGet = bool (*)(TLanguageInfoPChar* Info);
using TLanguageDLLLanguageInfoExtendedGet = bool (*)(uint32_t A, int32_t* B, int32_t* C, int32_t* D);
using TLanguageDLLLanguageStringGet = const char16_t* (*)(uint32_t ID, const char16_t* TextPoint);
}

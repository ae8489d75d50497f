/*
 * Wraps one language package, a shared library reached by name through the platform layer.
 * LanguageDLLInfoGet opens the library only briefly and reads, in order, the protocol version, the
 * program information, the language information and the extended information, copying the answers
 * into LocalVariables before freeing it. LanguageDllLoad instead keeps the handle in DLLHAndle
 * together with the resolved string function. StringGet calls that function, and LanguageDllUnLoad
 * frees the handle and clears both. Calls into the library are wrapped in try/catch, and a failure
 * is logged and reported as false.
 */
#include "language/LanguageDLLClass.h"

#include <cstdio>

#include "log/LogClass.h"
#include "platform/Strings.h"

namespace {

const char* const kLogSource = "Language";

// A null pointer from the library becomes an empty string instead of being read.
std::string Narrow(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Library texts are UTF-16 and become owned UTF-8 strings; null gives an empty string.
std::string Wide(const char16_t* text) {
  return text != nullptr ? platform::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// Looks up an export by name and casts it to the given function type; the callers treat null as a
// missing export.
template <typename Function>
Function Resolve(platform::TLibraryHandle Library, const char* Name) {
  return reinterpret_cast<Function>(platform::LibraryProcGet(Library, Name));
}

}  // namespace

void TLanguageDLLWorks::SetDLLPath(const std::string& value) {
  LocalOptions.DLLPath = value;
  // Appends '/' unless the value is empty or already ends with one, so DLLPath + name forms the
  // path.
  if (!value.empty() && value.back() != '/') LocalOptions.DLLPath += '/';
}

void TLanguageDLLWorks::Log(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text) const {
  if (LocalOptions.ProgramLog != nullptr) {
    LocalOptions.ProgramLog->RecordWithDetainLavelAdd(DetailLevel, ActionType, kLogSource, 0, Text);
  }
}

bool TLanguageDLLWorks::LanguageDLLInfoGet() {
  const std::string& name = LocalOptions.DLLName;
  // The library is freed at the end on every path, including a throw from InfoRead, which is
  // caught here.
  platform::TLibraryHandle library = platform::LibraryLoad(LocalOptions.DLLPath + name);
  if (library == nullptr) {
    Log(0, kLogActionError, "Can't open library " + name);
    return false;
  }
  bool result = false;
  try {
    result = InfoRead(library);
  } catch (...) {
    Log(0, kLogActionError, "Can not process the library " + name);
    result = false;
  }
  platform::LibraryFree(library);
  return result;
}

bool TLanguageDLLWorks::InfoRead(platform::TLibraryHandle Library) {
  // Short-circuits: each read runs only after the one before it succeeded, so an unsupported
  // protocol version stops before any other export is called.
  return ProtocolVersionCheck(Library) && ProgramInfoRead(Library) && LanguageInfoRead(Library) &&
         ExtendedInfoRead(Library);
}

bool TLanguageDLLWorks::ProtocolVersionCheck(platform::TLibraryHandle Library) {
  const std::string& name = LocalOptions.DLLName;
  PLanguageDLLProtocolVersionGet =
      Resolve<TLanguageDLLProtocolVersionGet>(Library, "LanguageDLLProtocolVersionGet");
  if (PLanguageDLLProtocolVersionGet == nullptr) {
    Log(0, kLogActionError, "Can not get protocol version of library " + name);
    return false;
  }
  uint32_t version;
  try {
    version = PLanguageDLLProtocolVersionGet();
  } catch (...) {
    Log(0, kLogActionError, "Error when calling function LanguageDLLProtocolVersionGet");
    return false;
  }
  Log(2, kLogActionInfo, "DLL Protocol version is " + std::to_string(version));
  // Exact match only: any other protocol version is refused.
  if (version != kLanguageDLLProtocolVersion) {
    Log(0, kLogActionError, "Unsupported protocol version of the library " + name);
    return false;
  }
  return true;
}

bool TLanguageDLLWorks::ProgramInfoRead(platform::TLibraryHandle Library) {
  PLanguageDLLInfoGet = Resolve<TLanguageDLLInfoGet>(Library, "LanguageDLLInfoGet");
  if (PLanguageDLLInfoGet == nullptr) {
    Log(0, kLogActionError, "Can not get DLL information from library " + LocalOptions.DLLName);
    return false;
  }
  // Value-initialised, so fields the library leaves unset are zero or null, and Narrow and Wide
  // turn those into empty strings.
  TProgramInfoDataPChar answer{};
  try {
    PLanguageDLLInfoGet(&answer);
  } catch (...) {
    Log(0, kLogActionError, "Error when calling function LanguageDLLInfoGet");
    return false;
  }
  // Everything is copied into owned strings, so DLLInfo stays usable after LanguageDLLInfoGet
  // frees the library.
  TProgramInfoData& info = LocalVariables.DLLInfo;
  info.ProgramInfoVersion = answer.ProgramInfoVersion;
  info.KestrovaProductCode = Narrow(answer.KestrovaProductCode);
  info.KestrovaProgramCode = Narrow(answer.KestrovaProgramCode);
  info.KestrovaBinaryCode = Narrow(answer.KestrovaBinaryCode);
  info.ProgramVersion = answer.ProgramVersion;
  info.ProgramStatus = Wide(answer.ProgramStatus);
  info.IngerearingRelease = answer.IngerearingRelease;
  info.ProgramDate = Wide(answer.ProgramDate);
  info.ManufactorName = Wide(answer.ManufactorName);
  info.ProgramName = Wide(answer.ProgramName);
  info.ProgramCodeName = Wide(answer.ProgramCodeName);
  info.UseCodeName = answer.UseCodeName;
  info.ProgramType = Wide(answer.ProgramType);
  info.UseProgramType = answer.UseProgramType;
  return true;
}

bool TLanguageDLLWorks::LanguageInfoRead(platform::TLibraryHandle Library) {
  PLanguageDLLLanguageInfoGet = Resolve<TLanguageDLLLanguageInfoGet>(Library, "LanguageDLLLanguageInfoGet");
  if (PLanguageDLLLanguageInfoGet == nullptr) {
    Log(0, kLogActionError, "Can not get Language information from the library " + LocalOptions.DLLName);
    return false;
  }
  TLanguageInfoPChar answer{};
  try {
    PLanguageDLLLanguageInfoGet(&answer);
  } catch (...) {
    Log(0, kLogActionError, "DLL Error: error when calling function LanguageDLLLanguageInfoGet");
    return false;
  }
  LocalVariables.LanguageInfo.ID = answer.ID;
  LocalVariables.LanguageInfo.NameOnEnglish = Wide(answer.NameOnEnglish);
  LocalVariables.LanguageInfo.NameOnLocal = Wide(answer.NameOnLocal);
  return true;
}

bool TLanguageDLLWorks::ExtendedInfoRead(platform::TLibraryHandle Library) {
  PLanguageDLLLanguageInfoExtendedGet =
      Resolve<TLanguageDLLLanguageInfoExtendedGet>(Library, "LanguageDLLLanguageInfoExtendedGet");
  TConstLanguageExtendedInfoTranlated& translatedBy = LocalVariables.LanguageExtendedInfo.TranslatedBy;
  // A package without this export is still accepted, with the translator unknown; that value keeps
  // LanguageLoadAuto from choosing it.
  if (PLanguageDLLLanguageInfoExtendedGet == nullptr) {
    Log(2, kLogActionWarning,
        "Can not get Extended Language information from the library " + LocalOptions.DLLName + ", " +
            LocalVariables.LanguageInfo.NameOnEnglish);
    translatedBy = ConstLanguageExtendedInfoTranlatedByUnknown;
    return true;
  }
  // c and d are passed, but their values are not used.
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0;
  try {
    PLanguageDLLLanguageInfoExtendedGet(LanguageExtendedInfoRequestTranlatedBy, &b, &c, &d);
  } catch (...) {
    Log(0, kLogActionError, "DLL Error: error when calling function LanguageDLLLanguageInfoExtendedGet");
    return false;
  }
  char hex[16];
  // Logs the low 16 bits as four hex digits: b = 2 gives "0002", and b = -1 gives "FFFF".
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(b) & 0xFFFFu);
  Log(2, kLogActionInfo,
      std::string("Answer from library for request LanguageExtendedInfoRequestTranlatedBy is 0x") + hex);
  // An answer outside the known values must not pass for a translation by a person.
  const bool known = b >= ConstLanguageExtendedInfoTranlatedByUnknown &&
                     b <= ConstLanguageExtendedInfoTranlated3rdPartyRobot;
  // Example: 2 is kept, while 7 or -1 become unknown.
  translatedBy = known ? static_cast<TConstLanguageExtendedInfoTranlated>(b)
                       : ConstLanguageExtendedInfoTranlatedByUnknown;
  return true;
}

bool TLanguageDLLWorks::LanguageDllLoad() {
  const std::string& name = LocalOptions.DLLName;
  try {
    // The handle is kept even if resolving the function below fails, so the library stays loaded
    // until LanguageDllUnLoad; StringGet then logs the missing function and fails.
    LocalVariables.DLLHAndle = platform::LibraryLoad(LocalOptions.DLLPath + name);
    if (LocalVariables.DLLHAndle == nullptr) {
      Log(0, kLogActionError, "Can't load the library " + name);
      return false;
    }
    Log(2, kLogActionInfo, "The library " + name + " successfully loaded");
    PLanguageDLLLanguageStringGet =
        Resolve<TLanguageDLLLanguageStringGet>(LocalVariables.DLLHAndle, "LanguageDLLLanguageStringGet");
    if (PLanguageDLLLanguageStringGet == nullptr) {
      Log(0, kLogActionError, "Function LanguageDLLLanguageStringGet not found");
      return false;
    }
    Log(2, kLogActionInfo, "Function LanguageDLLLanguageStringGet initialized successfully");
    return true;
  } catch (...) {
    Log(0, kLogActionUndefined,
        "Error has occured while loading library " + name + " (" + platform::LibraryLastErrorMessage() + ")");
    return false;
  }
}

bool TLanguageDLLWorks::LanguageDllUnLoad() {
  // When freeing fails, the handle and function pointer are kept and false is returned; with no
  // handle, the state is simply cleared.
  if (LocalVariables.DLLHAndle != nullptr && !platform::LibraryFree(LocalVariables.DLLHAndle)) {
    Log(0, kLogActionError, "Can't unload the library");
    return false;
  }
  LocalVariables.DLLHAndle = nullptr;
  PLanguageDLLLanguageStringGet = nullptr;
  Log(2, kLogActionInfo, "Language unloaded");
  return true;
}

bool TLanguageDLLWorks::StringGet(uint32_t ID, const std::string& TextPoint, std::string& Text) {
  // Preset to the call-error marker, so a missing function or a null answer fails the check below.
  Text = kLanguageDLLCallError;
  if (LocalVariables.DLLHAndle == nullptr) {
    Log(0, kLogActionError, "Can not get string for \"" + TextPoint + "\" - no language DLL loaded");
    return false;
  }
  if (PLanguageDLLLanguageStringGet == nullptr) {
    Log(0, kLogActionError, "DLL Error: function LanguageDLLLanguageStringGet not found");
  } else {
    try {
      // The key is passed as UTF-16; the ID is passed unchanged.
      const std::u16string key = platform::Utf8ToUtf16(TextPoint);
      const char16_t* answer = PLanguageDLLLanguageStringGet(ID, key.c_str());
      // No answer at all is a failed call, not an empty text.
      if (answer != nullptr) Text = Wide(answer);
    } catch (...) {
      Log(0, kLogActionError, "Error when calling function LanguageDLLLanguageStringGet for " + TextPoint);
      return false;
    }
  }
  // The library's own markers for a missing key or a failed call count as failures, so
  // TLanguageWorks moves on to the default language.
  if (Text == kLanguageDLLNotFound || Text == kLanguageDLLCallError) {
    Log(0, kLogActionError, "Library did not returned string for " + TextPoint + " (" + Text + ")");
    return false;
  }
  return true;
}

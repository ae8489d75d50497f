// Drives one language package: reads who made it and which language it holds, and asks it for texts.
#pragma once

#include <cstdint>
#include <string>

#include "common/ProgramInfoClassHeaders.h"
#include "language/LanguageDLLClassHeaders.h"
#include "platform/Libraries.h"

class TProgramLog;

class TLanguageDLLWorks {
 public:
  TLanguageDLLWorks() = default;
  // Does not unload a package loaded for use; that is LanguageDllUnLoad's work.
  ~TLanguageDLLWorks() = default;
  TLanguageDLLWorks(const TLanguageDLLWorks&) = delete;
  TLanguageDLLWorks& operator=(const TLanguageDLLWorks&) = delete;

  // Loads the package for the call only and reads its program and language information.
  bool LanguageDLLInfoGet();
  bool LanguageDllLoad();
  bool LanguageDllUnLoad();
  // Text is the package's answer, or "DLP_CallError" when it could not be asked.
  bool StringGet(uint32_t ID, const std::string& TextPoint, std::string& Text);

  const std::string& DLLName() const { return LocalOptions.DLLName; }
  void SetDLLName(const std::string& value) { LocalOptions.DLLName = value; }
  const std::string& DLLPath() const { return LocalOptions.DLLPath; }
  // A folder path always ends with a delimiter.
  void SetDLLPath(const std::string& value);
  TProgramLog* ProgramLog() const { return LocalOptions.ProgramLog; }
  void SetProgramLog(TProgramLog* value) { LocalOptions.ProgramLog = value; }

  const TProgramInfoData& DLLInfoAsProgramInfo() const { return LocalVariables.DLLInfo; }
  uint32_t LanguageID() const { return LocalVariables.LanguageInfo.ID; }
  const std::string& NameOnEnglish() const { return LocalVariables.LanguageInfo.NameOnEnglish; }
  const std::string& NameOnLocal() const { return LocalVariables.LanguageInfo.NameOnLocal; }
  TConstLanguageExtendedInfoTranlated LanguageTranslatedBy() const {
    return LocalVariables.LanguageExtendedInfo.TranslatedBy;
  }
  bool Loaded() const { return LocalVariables.DLLHAndle != nullptr; }

 private:
  struct TLocalOptions {
    std::string DLLName;
    std::string DLLPath;
    TProgramLog* ProgramLog = nullptr;
  };
  struct TLanguageInfoDLL {
    uint32_t ID = 0;
    std::string NameOnEnglish;
    std::string NameOnLocal;
  };
  struct TLanguageExtendedInfo {
    TConstLanguageExtendedInfoTranlated TranslatedBy = ConstLanguageExtendedInfoTranlatedByUnknown;
  };
  struct TLocalVariables {
    platform::TLibraryHandle DLLHAndle = nullptr;
    TProgramInfoData DLLInfo;
    TLanguageInfoDLL LanguageInfo;
    TLanguageExtendedInfo LanguageExtendedInfo;
  };

  void Log(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text) const;
  // The steps of LanguageDLLInfoGet on a library that is loaded; the caller releases it.
  bool InfoRead(platform::TLibraryHandle Library);
  bool ProtocolVersionCheck(platform::TLibraryHandle Library);
  bool ProgramInfoRead(platform::TLibraryHandle Library);
  bool LanguageInfoRead(platform::TLibraryHandle Library);
  bool ExtendedInfoRead(platform::TLibraryHandle Library);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  TLanguageDLLProtocolVersionGet PLanguageDLLProtocolVersionGet = nullptr;
  TLanguageDLLInfoGet PLanguageDLLInfoGet = nullptr;
  TLanguageDLLLanguageInfoGet PLanguageDLLLanguageInfoGet = nullptr;
  TLanguageDLLLanguageInfoExtendedGet PLanguageDLLLanguageInfoExtendedGet = nullptr;
  TLanguageDLLLanguageStringGet PLanguageDLLLanguageStringGet = nullptr;
};

// The language service: serves every localised text by its English key phrase, from the language in use
// and then from the default language. Texts come from language packages beside the program or from tables
// compiled into the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "common/ProgramInfoClassHeaders.h"
#include "language/LangDLLClass.h"
#include "language/LanguageClassHeaders.h"
#include "language/LanguageDLLClass.h"

class TProgramLog;

// The text a key yields when no loaded language has it.
inline constexpr const char* kLanguageErrorText = "<< language error >>";

class TLanguageWorks {
 public:
  TLanguageWorks();
  ~TLanguageWorks();
  TLanguageWorks(const TLanguageWorks&) = delete;
  TLanguageWorks& operator=(const TLanguageWorks&) = delete;

  void LanguageFind();
  void LanguageLoad(uint32_t ID);
  // Chooses from the language the platform reports for the user.
  void LanguageLoadAuto();
  void LanguageLoadAuto(uint32_t UserLanguageID);
  void LanguageUnload();
  void LanguageReload(uint32_t ID);

  std::string StringGet(uint32_t ID, const std::string& TextPoint);
  std::string StringGetFromDefaultLanguage(uint32_t ID, const std::string& TextPoint);

  void ComboboxFill(TLanguageComboBox& CB, uint32_t Active) const;
  // The default language when the box has no selection.
  uint32_t ComboboxLanguageIDGet(const TLanguageComboBox& CB) const;

  const std::string& FolderPath() const { return LocalOptions.LanguageFolder; }
  // A folder path always ends with a delimiter.
  void SetFolderPath(const std::string& value);
  TProgramLog* ProgramLog() const { return LocalOptions.ProgramLog; }
  void SetProgramLog(TProgramLog* value) { LocalOptions.ProgramLog = value; }
  uint32_t LanguageDefaultID() const { return LocalOptions.LanguageDefaultID; }
  void SetLanguageDefaultID(uint32_t value) { LocalOptions.LanguageDefaultID = value; }
  // Packages must carry the same information version, product code and program code.
  const TProgramInfoData& ProgramInfoDataForCompere() const { return LocalOptions.ProgramInfoDataForCompere; }
  void SetProgramInfoDataForCompere(const TProgramInfoData& value) {
    LocalOptions.ProgramInfoDataForCompere = value;
  }
  void SetOnLanguageLoaded(TLanguageLoadedEvent value) { LocalOptions.FOnLanguageLoaded = std::move(value); }
  uint32_t WorkBy() const { return LocalOptions.WorkBy; }
  void SetWorkBy(uint32_t value) { LocalOptions.WorkBy = value; }
  uint32_t LanguageInUseID() const { return LocalVariables.LanguageInUserID; }
  const TAvalibleLanguageArray& AvalibleLanguageArray() const { return LocalVariables.AvalibleLanguageArray; }

 private:
  struct TLocalOptions {
    std::string LanguageFolder = "./Language/";
    TProgramLog* ProgramLog = nullptr;
    uint32_t LanguageDefaultID = 1033;
    TProgramInfoData ProgramInfoDataForCompere;
    TLanguageLoadedEvent FOnLanguageLoaded;
    uint32_t WorkBy = kLanguageWorkByPackages;
  };
  struct TLocalVariables {
    uint32_t LanguageInUserID = 0;
    TAvalibleLanguageArray AvalibleLanguageArray;
    std::unique_ptr<TLanguageDLLWorks> LanguageDLLDefault;
    std::unique_ptr<TLanguageDLLWorks> LanguageDLLInUse;
    std::unique_ptr<TLangDLL> LangugeResDefault;
    std::unique_ptr<TLangDLL> LangugeResInUse;
    // Texts are asked for from worker threads too; this guards the loaded languages.
    std::mutex Lock;
  };

  void Log(uint8_t DetailLevel, uint8_t ActionType, const std::string& Text) const;
  const TLanguageInfo* LanguageInfoFind(uint32_t ID) const;
  void LanguageFindInPackages();
  void LanguageFindInResources();
  std::unique_ptr<TLanguageDLLWorks> PackageLoad(uint32_t ID) const;
  bool PackageMatches(const TLanguageDLLWorks& Package) const;
  static void PackageRelease(std::unique_ptr<TLanguageDLLWorks>& Package);
  std::unique_ptr<TLangDLL> TableFromResource(uint32_t ID) const;

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};

// The text of a key in the language in use; "<< language error >>" when the program has no language
// service or no language knows the key.
std::string LanguageText(const std::string& key, uint32_t id = 0);
// Text with its placeholders "%1" to "%9" replaced by Values in their order, so that each language puts
// them where its sentence needs them; a placeholder without a value stays.
std::string LanguageTextWith(const std::string& Text, std::initializer_list<std::string> Values);

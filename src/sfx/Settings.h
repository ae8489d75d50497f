// The settings dialog of the restore program: its language and its log. The options it edits live in
// memory only, so what it stores lasts until the program ends.
#pragma once

#include <cstdint>
#include <functional>

#include "sfx/SettingsHeaders.h"

class TOptions;
class TLanguageWorks;

class TSettingsForm {
 public:
  // OnLanguageChanged re-labels the main window after Reset has switched the language.
  TSettingsForm(TSettingsFormView& View, TOptions& Options, TLanguageWorks& Language,
                std::function<void()> OnLanguageChanged);

  // Texts, then values, then enabled states; remembers the language in use.
  void FormCreate();
  // Apply: store and close.
  void Button1Click();
  // Cancel: close without storing.
  void Button2Click();
  // Reset: store, go back to the default language, show the values again.
  void BitBtn5Click();
  void CheckBox4Click();

  uint32_t LastLanguage() const { return LocalVariables.LastLanguage; }

 private:
  void ControlsStore();
  void ValuesShow();

  struct TLocalVariables {
    uint32_t LastLanguage = 0;
  };
  TSettingsFormView& FView;
  TOptions& FOptions;
  TLanguageWorks& FLanguage;
  std::function<void()> FOnLanguageChanged;
  TLocalVariables LocalVariables;
};

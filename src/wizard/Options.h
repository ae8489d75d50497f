// The options dialog: its logic over the values of its controls (load, store, apply, reset), and the FLTK
// window that shows them. The language drop-down is filled and read by the language service.
#pragma once

#include <cstdint>
#include <functional>

#include "language/LanguageClassHeaders.h"

class TOptions;
class TLanguageWorks;
class TMainForm;

// The values of the dialog's controls, visible and hidden.
struct TOptionsFormControls {
  bool InternetPageRequest = false;
  bool TransparencyEffects = false;
  uint8_t TransparencyValue = 0;
  bool RunAsMaster = false;
  bool UseLogs = false;
  int LogLevel = 0;
  bool Use3rdParty = false;
  bool SimpleProfileDialog = false;
  bool Statistics = false;
  bool AutoUpdates = false;
  int FormatLevel = 0;
  bool Captcha = false;
  bool SendData = false;
};

class TOptionsForm {
 public:
  // LanguageApply reloads a language and re-captions the windows.
  TOptionsForm(TOptions& Settings, TLanguageWorks& LanguageWorks, TLanguageComboBox& LanguageCombo,
               std::function<void(uint32_t)> LanguageApply);

  // The options into the controls (the language box included).
  void ControlsLoad(TOptionsFormControls& Controls);
  // The controls into the options.
  void ControlsStore(const TOptionsFormControls& Controls);
  // OK: store. Apply: store, and a changed language is applied at once.
  void Apply(const TOptionsFormControls& Controls);
  // Store, go back to the default language, apply it, and show the options again.
  void Reset(TOptionsFormControls& Controls);

 private:
  void LanguageApplyIfChanged();

  TOptions& Options;
  TLanguageWorks& Languages;
  TLanguageComboBox& LanguageBox;
  std::function<void(uint32_t)> LanguageApplyHandler;
  uint32_t AppliedLanguageID;
};

class TOptionsFormWindow {
 public:
  // The dialog, modal; returns when it is closed.
  static void Run(TMainForm& Form);
  // The statistics details window of the agreement page.
  static void DetailsRun();
};

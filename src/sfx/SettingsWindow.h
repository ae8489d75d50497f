// The settings dialog on FLTK (556 x 187): language with Reset, logging on or off with its detail level,
// the program's version, Apply and Cancel. Esc closes it like Cancel.
#pragma once

#include <cstdint>
#include <functional>

class TOptions;

class TSettingsWindow {
 public:
  // Runs the dialog modally, centred on the window at OwnerX, OwnerY of OwnerW x OwnerH. Returns the language
  // the dialog last applied (its LastLanguage).
  static uint32_t Execute(TOptions& Options, const std::function<void()>& OnLanguageChanged, int OwnerX,
                          int OwnerY, int OwnerW, int OwnerH);
};

// What the settings dialog's logic needs of its window (SettingsWindow on FLTK, a recorder in tests).
#pragma once

#include "language/LanguageClassHeaders.h"

class TSettingsFormView {
 public:
  virtual ~TSettingsFormView() = default;
  // Every caption from the language in use; the detail-level list gets its three items, the first chosen.
  virtual void TextsSet() = 0;
  virtual TLanguageComboBox& LanguageList() = 0;
  virtual bool LogsActive() const = 0;
  virtual void SetLogsActive(bool Value) = 0;
  // 0 minimal, 1 medium, 2 detailed.
  virtual int DetailLevel() const = 0;
  virtual void SetDetailLevel(int Value) = 0;
  // The detail-level label and list.
  virtual void DetailLevelEnable(bool Enabled) = 0;
  virtual void Close() = 0;
};

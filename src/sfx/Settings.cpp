/*
 * Moves option values between TOptions and the dialog's view. FormCreate sets texts before values
 * because TextsSet rebuilds the detail list with its first item chosen, which ValuesShow then
 * overrides. Apply stores and closes, and Cancel only closes.
 */
#include "sfx/Settings.h"

#include "language/LanguageClass.h"
#include "options/OptionsClass.h"

TSettingsForm::TSettingsForm(TSettingsFormView& View, TOptions& Options, TLanguageWorks& Language,
                             std::function<void()> OnLanguageChanged)
    : FView(View), FOptions(Options), FLanguage(Language), FOnLanguageChanged(std::move(OnLanguageChanged)) {}

void TSettingsForm::FormCreate() {
  FView.TextsSet();
  ValuesShow();
  LocalVariables.LastLanguage = FOptions.Data.LanguageID();
}

void TSettingsForm::ValuesShow() {
  FLanguage.ComboboxFill(FView.LanguageList(), FOptions.Data.LanguageID());
  FView.SetLogsActive(FOptions.Data.LogsActive());
  FView.SetDetailLevel(FOptions.Data.LogsLavel());
  FView.DetailLevelEnable(FOptions.Data.LogsActive());
}

void TSettingsForm::ControlsStore() {
  FOptions.Data.SetLanguageID(FLanguage.ComboboxLanguageIDGet(FView.LanguageList()));
  FOptions.Data.SetLogsActive(FView.LogsActive());
  FOptions.Data.SetLogsLavel(static_cast<uint8_t>(FView.DetailLevel()));
}

void TSettingsForm::Button1Click() {
  ControlsStore();
  FView.Close();
}

void TSettingsForm::Button2Click() { FView.Close(); }

void TSettingsForm::BitBtn5Click() {
  ControlsStore();
  FOptions.Data.SetLanguageID(FOptions.Data.LanguageDefaultID());
  // The texts and the main window are reloaded only on a real change: LastLanguage 2 with default
  // 1 reloads, default 2 does not.
  if (FOptions.Data.LanguageID() != LocalVariables.LastLanguage) {
    FLanguage.LanguageReload(FOptions.Data.LanguageID());
    FView.TextsSet();
    if (FOnLanguageChanged) FOnLanguageChanged();
    LocalVariables.LastLanguage = FOptions.Data.LanguageID();
  }
  // Needed after TextsSet, which reset the detail level to its first item.
  ValuesShow();
}

void TSettingsForm::CheckBox4Click() { FView.DetailLevelEnable(FView.LogsActive()); }

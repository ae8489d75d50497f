/*
 * The FLTK window for the settings logic in TSettingsForm. Execute builds a TSettingsDialog on the
 * stack, centres it over the owner window, shows it modally and pumps FLTK events until it is
 * hidden, then returns the language its logic last applied. The dialog's constructor places the
 * widgets, routes their callbacks to the logic and calls FormCreate last, so texts and values are
 * in place before the first showing. TChoiceLanguageList lets the language service fill and read
 * the language Fl_Choice.
 */
#include "sfx/SettingsWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>

#include <string>

#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "gui/FltkMenuText.h"
#include "language/LanguageClass.h"
#include "sfx/Settings.h"

namespace {

constexpr int kWidth = 556;
constexpr int kHeight = 187;

std::string T(const std::string& Key) { return LanguageText(Key); }

// The language list as the language service fills it.
class TChoiceLanguageList : public TLanguageComboBox {
 public:
  explicit TChoiceLanguageList(Fl_Choice& Choice) : FChoice(Choice) {}
  void ItemsClear() override { FChoice.clear(); }
  void ItemAdd(const std::string& Text) override { FChoice.add(FltkMenuText(Text).c_str()); }
  int ItemIndex() const override { return FChoice.value(); }
  void SetItemIndex(int Index) override { FChoice.value(Index); }

 private:
  Fl_Choice& FChoice;
};

class TSettingsDialog : public Fl_Double_Window, public TSettingsFormView {
 public:
  // LanguageWorks is dereferenced here, so it must be set before a dialog is built. LanguageItems
  // and Form are declared after the widgets, so ComboBox1 exists when its adapter takes it, and
  // Form receives a view whose widgets are all built.
  TSettingsDialog(TOptions& Options, const std::function<void()>& OnLanguageChanged)
      : Fl_Double_Window(kWidth, kHeight),
        Label2(12, 16, 120, 22),
        ComboBox1(136, 16, 300, 23),
        BitBtn5(446, 15, 98, 25),
        CheckBox4(12, 56, 420, 22),
        Label3(32, 88, 160, 22),
        ComboBox2(196, 88, 240, 23),
        Separator(12, 130, 532, 2),
        Label1(12, 148, 250, 22),
        ApplyButton(364, 146, 86, 25),
        CancelButton(458, 146, 86, 25),
        LanguageItems(ComboBox1),
        Form(*this, Options, *LanguageWorks, OnLanguageChanged) {
    end();
    for (Fl_Box* box : {&Label2, &Label3, &Label1}) box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    Separator.box(FL_ENGRAVED_BOX);
    // Shows the version when ProgramInfo is set and nothing otherwise; deactivating only greys the
    // text.
    Label1.copy_label(ProgramInfo != nullptr ? ProgramInfo->Version().c_str() : "");
    Label1.deactivate();
    ApplyButton.callback(
        [](Fl_Widget*, void* self) { static_cast<TSettingsDialog*>(self)->Form.Button1Click(); }, this);
    CancelButton.callback(
        [](Fl_Widget*, void* self) { static_cast<TSettingsDialog*>(self)->Form.Button2Click(); }, this);
    BitBtn5.callback([](Fl_Widget*, void* self) { static_cast<TSettingsDialog*>(self)->Form.BitBtn5Click(); },
                     this);
    CheckBox4.callback(
        [](Fl_Widget*, void* self) { static_cast<TSettingsDialog*>(self)->Form.CheckBox4Click(); }, this);
    // The close box and Esc cancel.
    callback([](Fl_Widget*, void* self) { static_cast<TSettingsDialog*>(self)->Form.Button2Click(); }, this);
    // Last, as it calls back into the view and needs every widget and callback in place.
    Form.FormCreate();
  }

  uint32_t LastLanguage() const { return Form.LastLanguage(); }

  void TextsSet() override {
    Caption = T("Setup Dialog - Window title");
    label(Caption.c_str());
    Label2.copy_label(T("Setup Dialog - Interface - Language").c_str());
    BitBtn5.copy_label(T("Setup Dialog - Interface - Default language button").c_str());
    CheckBox4.copy_label(T("Setup Dialog - Logs - Use logs").c_str());
    Label3.copy_label(T("Setup Dialog - Logs - Logs detalization lavel").c_str());
    // Rebuilding the list drops any level shown before, so the logic shows its values again after
    // each call.
    ComboBox2.clear();
    for (const char* key : {"Setup Dialog - Logs - Logs detalization lavel - Minimum",
                            "Setup Dialog - Logs - Logs detalization lavel - Medium",
                            "Setup Dialog - Logs - Logs detalization lavel - Detailed"}) {
      ComboBox2.add(FltkMenuText(T(key)).c_str());
    }
    ComboBox2.value(0);
    ApplyButton.copy_label(T("Setup Dialog - Apply").c_str());
    CancelButton.copy_label(T("Setup Dialog - Cancel").c_str());
    redraw();
  }
  TLanguageComboBox& LanguageList() override { return LanguageItems; }
  bool LogsActive() const override { return CheckBox4.value() != 0; }
  void SetLogsActive(bool Value) override { CheckBox4.value(Value ? 1 : 0); }
  int DetailLevel() const override { return ComboBox2.value(); }
  void SetDetailLevel(int Value) override { ComboBox2.value(Value); }
  void DetailLevelEnable(bool Enabled) override {
    for (Fl_Widget* widget : std::initializer_list<Fl_Widget*>{&Label3, &ComboBox2}) {
      if (Enabled) {
        widget->activate();
      } else {
        widget->deactivate();
      }
    }
  }
  // Hiding ends the wait loop in Execute, which then returns and destroys the dialog.
  void Close() override { hide(); }

 private:
  std::string Caption;
  Fl_Box Label2;
  Fl_Choice ComboBox1;
  Fl_Button BitBtn5;
  Fl_Check_Button CheckBox4;
  Fl_Box Label3;
  Fl_Choice ComboBox2;
  Fl_Box Separator;
  Fl_Box Label1;
  Fl_Button ApplyButton;
  Fl_Button CancelButton;
  TChoiceLanguageList LanguageItems;
  TSettingsForm Form;
};

}  // namespace

uint32_t TSettingsWindow::Execute(TOptions& Options, const std::function<void()>& OnLanguageChanged,
                                  int OwnerX, int OwnerY, int OwnerW, int OwnerH) {
  TSettingsDialog dialog(Options, OnLanguageChanged);
  // Centred over the owner: an owner at 100, 50 of 521 x 322 gives x = 100 + (521 - 556) / 2 = 83
  // and y = 50 + (322 - 187) / 2 = 117.
  dialog.position(OwnerX + (OwnerW - kWidth) / 2, OwnerY + (OwnerH - kHeight) / 2);
  dialog.set_modal();
  dialog.show();
  while (dialog.shown()) Fl::wait();
  return dialog.LastLanguage();
}

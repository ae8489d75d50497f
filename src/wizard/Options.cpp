/*
 * Moves settings between the options store and the options dialog. TOptionsForm copies the stored
 * options into a plain TOptionsFormControls value and back, and fills or reads the language
 * drop-down through the language service. TOptionsDialog builds the FLTK window and copies widget
 * states into that value (ControlsRead) or out of it (ControlsShow). Its OK, Apply and
 * language-reset buttons then hand the value to TOptionsForm. Fields that no widget shows are
 * loaded once and stored back unchanged. AppliedLanguageID records the language last applied, so
 * the reload handler runs only when the stored language changes.
 */
#include "wizard/Options.h"

#include <FL/Fl.H>
#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <memory>
#include <string>
#include <vector>

#include "gui/FltkMenuText.h"
#include "gui/GuiApplicationClass.h"
#include "language/LanguageClass.h"
#include "options/OptionsClass.h"
#include "platform/SystemInfo.h"
#include "wizard/Main.h"

// AppliedLanguageID starts at the stored language, so an Apply that leaves the drop-down alone
// never calls the handler.
TOptionsForm::TOptionsForm(TOptions& Settings, TLanguageWorks& LanguageWorks,
                           TLanguageComboBox& LanguageCombo, std::function<void(uint32_t)> LanguageApply)
    : Options(Settings),
      Languages(LanguageWorks),
      LanguageBox(LanguageCombo),
      LanguageApplyHandler(std::move(LanguageApply)),
      AppliedLanguageID(Settings.Data.LanguageID()) {}

// The language drop-down is filled here directly; it is not carried in Controls.
void TOptionsForm::ControlsLoad(TOptionsFormControls& Controls) {
  const TGlobaloptions& d = Options.Data;
  Languages.ComboboxFill(LanguageBox, d.LanguageID());
  Controls.InternetPageRequest = d.AboutToGoToTheInternetWindowsActive();
  Controls.TransparencyEffects = d.TransparencyEffectsOn();
  Controls.TransparencyValue = d.TransparencyValue();
  Controls.RunAsMaster = d.StartAsMaster();
  Controls.UseLogs = d.LogsActive();
  // The log level drop-down has three entries (0 to 2), so a larger stored level is shown as 2;
  // for example, 5 becomes 2.
  Controls.LogLevel = d.LogsLavel() <= 2 ? d.LogsLavel() : 2;
  Controls.Use3rdParty = d.Use3rdPartyUtilities();
  Controls.SimpleProfileDialog = d.UseBasicTypeProfilesShell();
  Controls.Statistics = d.StatisticsOn();
  Controls.AutoUpdates = d.AutoUpdateOn();
  // A stored level above 2 shows as 1, the middle slider mark; for example, 7 becomes 1.
  Controls.FormatLevel = d.FormatWarinigLavel() <= 2 ? d.FormatWarinigLavel() : 1;
  Controls.Captcha = d.CAPTCHAUse();
  Controls.SendData = d.SendStatisticalDataToKestrova();
}

// Every field is written, including those the dialog never shows, so they keep the values
// ControlsLoad read.
void TOptionsForm::ControlsStore(const TOptionsFormControls& Controls) {
  TGlobaloptions& d = Options.Data;
  // The language is taken from the drop-down's current selection, not from Controls.
  d.SetLanguageID(Languages.ComboboxLanguageIDGet(LanguageBox));
  d.SetAboutToGoToTheInternetWindowsActive(Controls.InternetPageRequest);
  d.SetTransparencyEffectsOn(Controls.TransparencyEffects);
  d.SetTransparencyValue(Controls.TransparencyValue);
  d.SetStartAsMaster(Controls.RunAsMaster);
  d.SetLogsActive(Controls.UseLogs);
  // The dialog keeps this in 0 to 2, so the narrowing cast loses nothing.
  d.SetLogsLavel(static_cast<uint8_t>(Controls.LogLevel));
  d.SetUse3rdPartyUtilities(Controls.Use3rdParty);
  d.SetUseBasicTypeProfilesShell(Controls.SimpleProfileDialog);
  d.SetStatisticsOn(Controls.Statistics);
  d.SetAutoUpdateOn(Controls.AutoUpdates);
  d.SetFormatWarinigLavel(static_cast<uint8_t>(Controls.FormatLevel));
  d.SetCAPTCHAUse(Controls.Captcha);
  d.SetSendStatisticalDataToKestrova(Controls.SendData);
}

// The stored ID is compared with the last one applied; the record is updated only after the
// handler has run.
void TOptionsForm::LanguageApplyIfChanged() {
  const uint32_t id = Options.Data.LanguageID();
  if (id == AppliedLanguageID) return;
  LanguageApplyHandler(id);
  AppliedLanguageID = id;
}

void TOptionsForm::Apply(const TOptionsFormControls& Controls) {
  ControlsStore(Controls);
  LanguageApplyIfChanged();
}

// The other edits are stored first so they survive. Only the language is then replaced by the
// default and applied. ControlsLoad refills the drop-down and Controls from what was stored.
void TOptionsForm::Reset(TOptionsFormControls& Controls) {
  ControlsStore(Controls);
  Options.Data.SetLanguageID(Options.Data.LanguageDefaultID());
  LanguageApplyIfChanged();
  ControlsLoad(Controls);
}

namespace {

constexpr int kSize = TGuiApplication::FontSize;

std::string T(const char* key) { return LanguageText(key); }

// Adapts an Fl_Choice to the interface the language service fills and reads; an index of -1 means
// nothing is selected.
class TChoiceLanguageBox : public TLanguageComboBox {
 public:
  explicit TChoiceLanguageBox(Fl_Choice* Choice) : choice_(Choice) {}
  void ItemsClear() override { choice_->clear(); }
  // Fl_Choice::add reads its argument as menu syntax, in which characters such as '/' and '&' have
  // meaning; the name reaches it after FltkMenuText.
  void ItemAdd(const std::string& Text) override { choice_->add(FltkMenuText(Text).c_str()); }
  int ItemIndex() const override { return choice_->value(); }
  void SetItemIndex(int Index) override { choice_->value(Index); }

 private:
  Fl_Choice* choice_;
};

// The dialog's widgets; captions are set from the language in use and again after Apply.
class TOptionsDialog {
 public:
  // Each Fl_Group constructor makes that group current, so widgets created after it land in it
  // until its end(). The order of steps matters: box_ must exist before logic_ takes a reference
  // to it. Captions must fill the log level entries before ControlsShow selects one of them.
  explicit TOptionsDialog(TMainForm& Form) : window_(580, 330), form_(Form) {
    window_.set_modal();
    tabs_ = new Fl_Tabs(8, 8, 564, 276);
    interface_ = Tab();
    languageLabel_ = LabelAt(20, 45);
    language_ = new Fl_Choice(20, 65, 250, 23);
    language_->textsize(kSize);
    reset_ = new Fl_Button(280, 64, 100, 25);
    reset_->labelsize(kSize);
    // If the picture is missing, its width is 0 and the button keeps only its text. The button
    // does not own the image, so resetGlyph_ keeps it alive.
    resetGlyph_ = std::make_unique<Fl_BMP_Image>(
        (platform::ApplicationFolder() + "Skins/Default/images/Options window - Laguage reset.bmp").c_str());
    if (resetGlyph_->w() > 0) {
      reset_->image(resetGlyph_.get());
      reset_->align(FL_ALIGN_IMAGE_NEXT_TO_TEXT);
    }
    internet_ = Check(20, 100);
    interface_->end();
    logs_ = Tab();
    useLogs_ = Check(20, 45);
    // Ticking or clearing the box enables or disables the log level controls at once.
    useLogs_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->LogsEnable(); }, this);
    levelLabel_ = LabelAt(40, 75);
    level_ = new Fl_Choice(40, 95, 200, 23);
    level_->textsize(kSize);
    logs_->end();
    updates_ = Tab();
    autoUpdates_ = Check(20, 45);
    updates_->end();
    format_ = Tab();
    formatLabel_ = LabelAt(20, 40);
    // The slider runs from 0 to 2 in whole steps, one step per mark label.
    formatLevel_ = new Fl_Slider(30, 65, 20, 110);
    formatLevel_->type(FL_VERT_NICE_SLIDER);
    formatLevel_->bounds(0, 2);
    formatLevel_->step(1);
    formatLevel_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->FormatLabelsBold(); },
                           this);
    // The marks sit at y 64, 112 and 160, along the 110-pixel slider.
    for (int i = 0; i < 3; ++i) formatMarks_[i] = LabelAt(60, 64 + i * 48);
    captcha_ = Check(20, 190);
    format_->end();
    testsData_ = Tab();
    sendData_ = Check(20, 45);
    auto* memo = new Fl_Text_Display(20, 75, 540, 195);
    memo->buffer(&sendDetails_);
    memo->textsize(kSize);
    memo->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    testsData_->end();
    tabs_->end();
    ok_ = ButtonAt(332);
    cancel_ = ButtonAt(412);
    apply_ = ButtonAt(492);
    window_.end();

    box_ = std::make_unique<TChoiceLanguageBox>(language_);
    // After a language change the handler reloads the language in the main form, then re-captions
    // this dialog.
    logic_ = std::make_unique<TOptionsForm>(*form_.Services.Options, *form_.Services.LanguageWorks, *box_,
                                            [this](uint32_t ID) {
                                              form_.LanguageApply(ID);
                                              Captions();
                                            });
    reset_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->ResetClick(); }, this);
    ok_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->OkClick(); }, this);
    // Cancel only hides the window; anything already written by Apply or Reset stays in the
    // options.
    cancel_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->window_.hide(); }, this);
    apply_->callback([](Fl_Widget*, void* d) { static_cast<TOptionsDialog*>(d)->ApplyClick(); }, this);
    // Captions runs before ControlsShow, so the log level drop-down has entries to select.
    Captions();
    logic_->ControlsLoad(values_);
    ControlsShow();
    tabs_->value(interface_);
  }

  // Centres on the first shown window, then runs the event loop until the window is hidden, so the
  // call blocks like a modal dialog.
  void Run() {
    Fl_Window* owner = Fl::first_window();
    if (owner != nullptr)
      window_.position(owner->x() + (owner->w() - window_.w()) / 2,
                       owner->y() + (owner->h() - window_.h()) / 2);
    window_.show();
    while (window_.shown()) Fl::wait();
  }

 private:
  // Each tab page covers the area below the 25-pixel tab strip (y 33 to 284).
  Fl_Group* Tab() {
    auto* group = new Fl_Group(8, 33, 564, 251);
    group->labelsize(kSize);
    return group;
  }
  Fl_Box* LabelAt(int x, int y) {
    auto* label = new Fl_Box(x, y, 300, 18);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    label->labelsize(kSize);
    return label;
  }
  Fl_Check_Button* Check(int x, int y) {
    auto* check = new Fl_Check_Button(x, y, 380, 22);
    check->labelsize(kSize);
    return check;
  }
  Fl_Button* ButtonAt(int x) {
    auto* button = new Fl_Button(x, 295, 75, 25);
    button->labelsize(kSize);
    return button;
  }
  // copy_label is used because the translated string is a temporary.
  void Label(Fl_Widget* widget, const char* key) { widget->copy_label(T(key).c_str()); }

  // window_.label keeps only the pointer, so the title lives in title_.
  void Captions() {
    title_ = T("Setup Dialog - Window title");
    window_.label(title_.c_str());
    Label(interface_, "Setup Dialog - Interface - Tab title");
    Label(languageLabel_, "Setup Dialog - Interface - Language");
    Label(reset_, "Setup Dialog - Interface - Default language button");
    Label(internet_, "Setup Dialog - Interface - Internet page open request is active");
    Label(logs_, "Setup Dialog - Logs - Tab title");
    Label(useLogs_, "Setup Dialog - Logs - Use logs");
    Label(levelLabel_, "Setup Dialog - Logs - Logs detalization lavel");
    // The log level entries are rebuilt in the new language. The selection is kept, and -1
    // (nothing selected) becomes 0.
    const int level = level_->value();
    level_->clear();
    for (const char* key : {"Setup Dialog - Logs - Logs detalization lavel - Minimum",
                            "Setup Dialog - Logs - Logs detalization lavel - Medium",
                            "Setup Dialog - Logs - Logs detalization lavel - Detailed"})
      level_->add(T(key).c_str());
    level_->value(level < 0 ? 0 : level);
    Label(updates_, "Setup Window - Updates - Tab title");
    Label(autoUpdates_, "Setup Window - Updates - Auto updates on");
    Label(format_, "Setup Window - Format - Tab title");
    Label(formatLabel_, "Setup Window - Format - Format comfirmation lavel");
    Label(formatMarks_[0], "Setup Window - Format - Track - Every time");
    Label(formatMarks_[1], "Setup Window - Format - Track - Smart");
    Label(formatMarks_[2], "Setup Window - Format - Track - No asking");
    Label(captcha_, "Setup Window - Format - Turn CAPTCHA on");
    Label(testsData_, "Setup Window - Tests Data - Tab title");
    Label(sendData_, "First start wizard - Page 2 - I agree to send data");
    sendDetails_.text(T("Send data details dialog - Text").c_str());
    Label(ok_, "Setup Dialog - OK");
    Label(cancel_, "Setup Dialog - Cancel");
    Label(apply_, "Setup Dialog - Apply");
    window_.redraw();
  }

  // Setting value() fires no callback, so the dependent enabling and bold marks are updated by
  // hand.
  void ControlsShow() {
    internet_->value(values_.InternetPageRequest);
    useLogs_->value(values_.UseLogs);
    level_->value(values_.LogLevel);
    autoUpdates_->value(values_.AutoUpdates);
    formatLevel_->value(values_.FormatLevel);
    captcha_->value(values_.Captcha);
    sendData_->value(values_.SendData);
    LogsEnable();
    FormatLabelsBold();
  }
  // The slider holds a double; with step 1 it is a whole number from 0 to 2.
  void ControlsRead() {
    values_.InternetPageRequest = internet_->value() != 0;
    values_.UseLogs = useLogs_->value() != 0;
    values_.LogLevel = level_->value() < 0 ? 0 : level_->value();
    values_.AutoUpdates = autoUpdates_->value() != 0;
    values_.FormatLevel = static_cast<int>(formatLevel_->value());
    values_.Captcha = captcha_->value() != 0;
    values_.SendData = sendData_->value() != 0;
  }
  void LogsEnable() {
    if (useLogs_->value()) {
      levelLabel_->activate();
      level_->activate();
    } else {
      levelLabel_->deactivate();
      level_->deactivate();
    }
  }
  // The mark matching the slider is bold; for example, value 1 makes only the middle mark bold.
  void FormatLabelsBold() {
    const int level = static_cast<int>(formatLevel_->value());
    for (int i = 0; i < 3; ++i) {
      formatMarks_[i]->labelfont(i == level ? FL_HELVETICA_BOLD : FL_HELVETICA);
      formatMarks_[i]->redraw();
    }
  }
  // OK stores without calling LanguageApplyIfChanged, so a new language is written but not applied
  // while the dialog is open.
  void OkClick() {
    ControlsRead();
    logic_->ControlsStore(values_);
    window_.hide();
  }
  void ApplyClick() {
    ControlsRead();
    logic_->Apply(values_);
  }
  // Reset rewrites values_, so the widgets are refreshed from it.
  void ResetClick() {
    ControlsRead();
    logic_->Reset(values_);
    ControlsShow();
  }

  // Before the window: the window's text box lets go of it when the window goes.
  Fl_Text_Buffer sendDetails_;
  Fl_Double_Window window_;
  TMainForm& form_;
  std::string title_;
  Fl_Tabs* tabs_;
  Fl_Group *interface_, *logs_, *updates_, *format_, *testsData_;
  Fl_Box *languageLabel_, *levelLabel_, *formatLabel_;
  Fl_Box* formatMarks_[3];
  Fl_Choice *language_, *level_;
  Fl_Button *reset_, *ok_, *cancel_, *apply_;
  Fl_Check_Button *internet_, *useLogs_, *autoUpdates_, *captcha_, *sendData_;
  Fl_Slider* formatLevel_;
  std::unique_ptr<Fl_BMP_Image> resetGlyph_;
  // Declared before logic_ and so destroyed after it, because logic_ holds a reference to *box_.
  std::unique_ptr<TChoiceLanguageBox> box_;
  std::unique_ptr<TOptionsForm> logic_;
  // Holds the fields no widget shows, carried from ControlsLoad to ControlsStore.
  TOptionsFormControls values_;
};

}  // namespace

void TOptionsFormWindow::Run(TMainForm& Form) {
  TOptionsDialog dialog(Form);
  dialog.Run();
}

// The window and buffer are locals, and the blocking loop keeps them alive while the window is
// open.
void TOptionsFormWindow::DetailsRun() {
  Fl_Double_Window window(282, 277);
  const std::string caption = T("Send data details dialog - Caption");
  window.label(caption.c_str());
  window.set_modal();
  Fl_Text_Buffer buffer;
  buffer.text(T("Send data details dialog - Text").c_str());
  auto* memo = new Fl_Text_Display(8, 8, 266, 226);
  memo->buffer(&buffer);
  memo->box(FL_FLAT_BOX);
  memo->color(FL_BACKGROUND_COLOR);
  memo->textsize(kSize);
  memo->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  const std::string close = T("Send data details dialog - Close button");
  // Fl_Button keeps the label pointer, so the string close must outlive the loop.
  auto* button = new Fl_Button(103, 244, 75, 25, close.c_str());
  button->labelsize(kSize);
  button->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
  window.end();
  if (Fl_Window* owner = Fl::first_window())
    window.position(owner->x() + (owner->w() - window.w()) / 2, owner->y() + (owner->h() - window.h()) / 2);
  window.show();
  while (window.shown()) Fl::wait();
  // The buffer is declared after the window and is destroyed first; detaching the display here
  // stops it from pointing at a destroyed buffer.
  memo->buffer(nullptr);
}

/*
 * Builds the FLTK restore window and acts as the view its TMainForm drives. The constructor places
 * each widget at a fixed spot, routes each widget's callback to the matching TMainForm handler
 * through the window pointer, and creates the TMainForm last, once the window it talks to is
 * complete. User actions go from the widgets to the logic, and the logic answers through the view
 * methods here. The restore thread's captions and progress reach Label3Box, Label4Box and the bar
 * through two small adapters.
 */
#include "sfx/MainWindow.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <cstdlib>
#include <initializer_list>

#include "gui/FltkMenuText.h"
#include "language/LanguageClass.h"
#include "sfx/ErrorDialog.h"
#include "sfx/SettingsWindow.h"

namespace {

constexpr int kWidth = 521;
constexpr int kHeight = 322;
constexpr int kLabelHeight = 16;

std::string T(const std::string& Key) { return LanguageText(Key); }

// Text sits at the left inside the box and is clipped to its width, so a long translated caption
// cannot draw over its neighbours.
void LabelPlace(Fl_Box& Box) {
  Box.box(FL_NO_BOX);
  Box.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
}

}  // namespace

TMainWindow::TMainWindow(const std::string& ProgramFile)
    : Fl_Double_Window(kWidth, kHeight),
      Label2(12, 12, 380, kLabelHeight + 4),
      Label6(400, 12, 100, kLabelHeight + 4),
      Label11(12, 44, 82, kLabelHeight + 4),
      ComboBox1(96, 43, 336, 23),
      RefreshButton(438, 41, 75, 27),
      Memo1(12, 86, 501, 67),
      Label1(8, 166, 300, kLabelHeight + 2),
      ProgressBar1Bar(8, 187, 505, 18),
      Label3Box(8, 219, 505, kLabelHeight + 2),
      Label4Box(8, 238, 505, kLabelHeight + 2),
      Separator(8, 277, 505, 2),
      Label5(12, 290, 200, kLabelHeight + 4),
      BitBtn1(289, 287, 105, 25),
      BitBtn2(400, 287, 105, 25),
      Label3Caption(Label3Box),
      Label4Caption(Label4Box),
      ProgressBarPosition(ProgressBar1Bar) {
  // The window's group stays open from its constructor, so every widget built in the initializer
  // list became its child; end() closes it.
  end();
  for (Fl_Box* box : {&Label2, &Label11, &Label1, &Label3Box, &Label4Box}) LabelPlace(*box);
  Memo1.buffer(&Memo1Text);
  Memo1.box(FL_FLAT_BOX);
  Memo1.color(FL_BACKGROUND_COLOR);
  Memo1.textsize(FL_NORMAL_SIZE);
  Memo1.textfont(FL_HELVETICA);
  Memo1.scrollbar_width(0);
  ProgressBar1Bar.minimum(0);
  // SetPosition hands the thread's position straight to the bar, so a position of 250 fills a
  // quarter of it.
  ProgressBar1Bar.maximum(1000);
  ProgressBar1Bar.selection_color(FL_DARK_GREEN);
  Separator.box(FL_ENGRAVED_BOX);
  // The lambdas capture nothing, so they convert to FLTK's callback pointer and reach the window
  // through the user data; Form is set at the end of this constructor, before the event loop can
  // deliver a callback.
  ComboBox1.callback([](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->ComboBox1Select(); },
                     this);
  RefreshButton.callback(
      [](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->Button1Click(); }, this);
  BitBtn1.callback([](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->BitBtn1Click(); },
                   this);
  BitBtn2.callback([](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->BitBtn2Click(); },
                   this);
  Label5.callback([](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->Label5Click(); }, this);
  Label6.callback([](Fl_Widget*, void* self) { static_cast<TMainWindow*>(self)->Form->Label6Click(); }, this);
  // The close box and Esc go to CloseRequested instead of FLTK's default of hiding the window.
  callback(CloseRequested, this);
  // Centred on the screen.
  position((Fl::w() - kWidth) / 2, (Fl::h() - kHeight) / 2);
  Form = std::make_unique<TMainForm>(*this, ProgramFile);
}

TMainWindow::~TMainWindow() {
  // The logic goes first, while the widgets it refers to still exist; then the display lets go of
  // its buffer.
  Form.reset();
  Memo1.buffer(nullptr);
}

void TMainWindow::FormShow() {
  show();
  Form->FormShow();
}

void TMainWindow::CloseRequested(Fl_Widget*, void* Data) {
  auto* self = static_cast<TMainWindow*>(Data);
  // During a restore FormCloseQuery returns false and the window stays; the logic closes it once
  // the restore has ended.
  if (self->Form->FormCloseQuery()) self->Close();
}

void TMainWindow::LanguageSet() {
  Label2.copy_label(T("Main Wizard - Select USB drive you want to restore to").c_str());
  Label6.copy_label(T("Main Wizard - Settings dialog").c_str());
  // Sized to its text plus 8 pixels and kept 20 pixels from the right edge: a text 92 pixels wide
  // gives width 100 and x = 521 - 100 - 20 = 401.
  Label6.size(Label6.TextWidth() + 8, Label6.h());
  Label6.position(kWidth - Label6.w() - 20, Label6.y());
  Label11.copy_label(T("Main Wizard - USB drive").c_str());
  RefreshButton.copy_label(T("Main Wizard - Refresh").c_str());
  Label1.copy_label(T("SFX - Burning process").c_str());
  Label3Box.copy_label(T("SFX - Idle ststus").c_str());
  Label4Box.copy_label("");
  Label5.copy_label(T("SFX - About link").c_str());
  Label5.size(Label5.TextWidth() + 8, Label5.h());
  BitBtn1.copy_label(T("SFX - Burn button").c_str());
  BitBtn2.copy_label(T("SFX - Exit button").c_str());
  redraw();
}

void TMainWindow::CaptionSet(const std::string& Caption) {
  // label() keeps only the pointer, so the text lives in CaptionText while it is shown.
  CaptionText = Caption;
  label(CaptionText.c_str());
}

void TMainWindow::ControlsEnable(bool Enable) {
  // A search or a restore disables these six together; the About link and the memo stay usable.
  for (Fl_Widget* widget : std::initializer_list<Fl_Widget*>{&ComboBox1, &RefreshButton, &ProgressBar1Bar,
                                                             &BitBtn1, &BitBtn2, &Label6}) {
    if (Enable) {
      widget->activate();
    } else {
      widget->deactivate();
    }
  }
}

void TMainWindow::ListClear() { ComboBox1.clear(); }

// Fl_Choice::add reads characters such as '/' and '&' as menu syntax, so the text passes through
// FltkMenuText first.
void TMainWindow::ListAdd(const std::string& Text) { ComboBox1.add(FltkMenuText(Text).c_str()); }

// A menu counts its terminating entry too.
int TMainWindow::ListCount() const { return ComboBox1.size() > 0 ? ComboBox1.size() - 1 : 0; }

void TMainWindow::ListSelect(int Index) {
  ComboBox1.value(Index);
  ComboBox1.redraw();
}

int TMainWindow::ListSelected() const { return ComboBox1.value(); }

void TMainWindow::MemoClear() { Memo1Text.text(""); }

void TMainWindow::MemoAdd(const std::string& Line) {
  // The newline goes only between lines: "A" then "B" gives "A\nB", with no blank first line.
  if (Memo1Text.length() > 0) Memo1Text.append("\n");
  Memo1Text.append(Line.c_str());
}

TMessageBoxResult TMainWindow::MessageShow(const std::string& Caption, const std::string& Text,
                                           TMessageBoxKind Kind, TMessageBoxButtons Buttons) {
  return TMessageBoxWorks::Show(Caption, Text, Kind, Buttons);
}

void TMainWindow::ErrorDialogShow(const std::string& Lines) {
  TDialogError::Execute(Lines, x(), y(), w(), h());
}

uint32_t TMainWindow::SettingsRun(const std::function<void()>& OnLanguageChanged) {
  return TSettingsWindow::Execute(*Form->Options(), OnLanguageChanged, x(), y(), w(), h());
}

void TMainWindow::WebPageOpen(const std::string& Address) {
  // The trailing & lets the shell return at once; the beep sounds only when the shell reports a
  // failure.
  const std::string command = "xdg-open '" + Address + "' >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) fl_beep();
}

TExceptionActionRequester& TMainWindow::ExceptionRequester() { return Requester; }

// Hiding is enough to end the program, as main runs its loop only while the window is shown.
void TMainWindow::Close() { hide(); }

void TMainWindow::TLabelCaption::SetCaption(const std::string& Caption) {
  FBox.copy_label(Caption.c_str());
  FBox.redraw();
}

void TMainWindow::TBarPosition::SetPosition(uint32_t Position) { FBar.value(static_cast<float>(Position)); }

/*
 * Builds and runs a modal FLTK error window as locals within one call. Its texts come from the
 * language tables, and it sits centred over the owner's rectangle. It pumps events until OK hides
 * it, then lets everything go out of scope.
 */
#include "sfx/ErrorDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include "language/LanguageClass.h"

namespace {

constexpr int kWidth = 426;
constexpr int kHeight = 296;

}  // namespace

void TDialogError::Execute(const std::string& StringListErr, int OwnerX, int OwnerY, int OwnerW, int OwnerH) {
  const std::string caption = LanguageText("SFX Error Info Dialog - Caption");
  const std::string label = LanguageText("Main Wizard - An error has occured");
  const std::string ok = LanguageText("SFX Error Info Dialog - OK Button");
  // An owner at 100,100 of 800×600 gives x = 100 + (800−426)/2 = 287 and y = 100 + (600−296)/2 =
  // 252.
  Fl_Double_Window window(OwnerX + (OwnerW - kWidth) / 2, OwnerY + (OwnerH - kHeight) / 2, kWidth, kHeight,
                          caption.c_str());
  Fl_Box text(12, 10, kWidth - 24, 20, label.c_str());
  text.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  Fl_Text_Buffer buffer;
  buffer.text(StringListErr.c_str());
  Fl_Text_Display lines(12, 36, kWidth - 24, 212);
  lines.buffer(&buffer);
  lines.box(FL_FLAT_BOX);
  lines.color(FL_BACKGROUND_COLOR);
  lines.textsize(FL_NORMAL_SIZE);
  lines.scrollbar_align(FL_ALIGN_RIGHT);
  lines.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  Fl_Return_Button button((kWidth - 90) / 2, kHeight - 36, 90, 25, ok.c_str());
  button.callback([](Fl_Widget* w, void*) { w->window()->hide(); });
  window.end();
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
  // Detaches the buffer from the display before the widgets go out of scope.
  lines.buffer(nullptr);
}

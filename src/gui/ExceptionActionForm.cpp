/*
 * Builds the unexpected-problem window on the stack on each call, runs FLTK's loop until the
 * window is hidden, and reports which button hid it. Every way out goes through Answer, which
 * stores the choice in a TFormState that the callbacks share by pointer and then hides the window.
 * The window's own callback covers the close box and Escape with false.
 */
#include "gui/ExceptionActionForm.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>

namespace {

struct TFormState {
  Fl_Double_Window* window = nullptr;
  bool Cont = false;
};

// Labels wrap rather than lose the end of a long line.
Fl_Box* LabelAdd(int x, int y, const char* text, int h = 16) {
  auto* label = new Fl_Box(x, y, 467, h, text);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  label->labelsize(11);
  return label;
}

// The widget argument is unused. data is the caller's TFormState, which must outlive the window.
void Answer(Fl_Widget*, void* data, bool cont) {
  auto* state = static_cast<TFormState*>(data);
  state->Cont = cont;
  state->window->hide();
}

}  // namespace

bool TExceptionActionForm::ContinueRequest(const std::string& ExMessage) {
  TFormState state;
  Fl_Double_Window window(602, 224, Caption);
  state.window = &window;
  window.set_modal();
  window.callback([](Fl_Widget*, void* data) { Answer(nullptr, data, false); }, &state);

  // Widgets made with new between the window's construction and end() become its children and are
  // deleted with it.
  auto* face = new Fl_Box(16, -8, 94, 126, ":(");
  face->labelsize(96);
  face->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  LabelAdd(127, 16, "Application ran into a problem that it couldn't handle");
  LabelAdd(127, 35,
           "It's recommended to terminate the application and restart it. All unsaved data will be lost", 30);
  LabelAdd(127, 68, "Error message: ");
  Fl_Text_Buffer buffer;
  auto* memo = new Fl_Text_Display(127, 87, 467, 81);
  memo->buffer(&buffer);
  memo->box(FL_FLAT_BOX);
  memo->color(FL_BACKGROUND_COLOR);
  memo->textsize(11);
  memo->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  memo->scrollbar_align(FL_ALIGN_RIGHT);
  LabelAdd(127, 195, "Please contact Kestrova for asistance")->size(300, 16);
  auto* terminate = new Fl_Button(438, 190, 75, 25, "Terminate");
  terminate->labelsize(11);
  terminate->callback([](Fl_Widget* w, void* data) { Answer(w, data, false); }, &state);
  auto* cont = new Fl_Button(519, 190, 75, 25, "Continue");
  cont->labelsize(11);
  cont->callback([](Fl_Widget* w, void* data) { Answer(w, data, true); }, &state);
  window.end();

  // Centred on the screen.
  window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 2);
  buffer.text("");
  state.Cont = false;
  buffer.text(ExMessage.c_str());
  window.show();
  fl_beep(FL_BEEP_ERROR);
  while (window.shown()) Fl::wait();
  // The buffer is declared after the window, so it is destroyed first. Detaching it here keeps the
  // display, which the window deletes afterwards, from touching a destroyed buffer.
  memo->buffer(nullptr);
  return state.Cont;
}

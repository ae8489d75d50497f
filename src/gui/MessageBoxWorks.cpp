#include "gui/MessageBoxWorks.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>

TMessageBoxResult TMessageBoxWorks::Show(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                         TMessageBoxButtons Buttons) {
  Fl_Widget* icon = fl_message_icon();
  switch (Kind) {
    case TMessageBoxKind::Information:
      icon->label("i");
      icon->color(FL_WHITE);
      icon->labelcolor(FL_BLUE);
      break;
    case TMessageBoxKind::Warning:
      icon->label("!");
      icon->color(FL_YELLOW);
      icon->labelcolor(FL_BLACK);
      break;
    case TMessageBoxKind::Error:
      icon->label("X");
      icon->color(FL_RED);
      icon->labelcolor(FL_WHITE);
      break;
  }
  fl_beep(Kind == TMessageBoxKind::Error ? FL_BEEP_ERROR : FL_BEEP_MESSAGE);
  fl_message_title(Caption.c_str());
  fl_message_hotspot(0);
  if (Buttons == TMessageBoxButtons::Ok) {
    // The first button is the right-most one and answers Escape.
    fl_choice("%s", "OK", nullptr, nullptr, Text.c_str());
    return TMessageBoxResult::Ok;
  }
  return fl_choice("%s", "No", "Yes", nullptr, Text.c_str()) == 1 ? TMessageBoxResult::Yes : TMessageBoxResult::No;
}

#include "gui/MessageBoxWorks.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>

namespace {

// The text broken at blanks into lines of at most about 70 characters, so that a long sentence makes a box
// of a readable width instead of one wider than the screen.
std::string Wrapped(const std::string& Text) {
  constexpr size_t kLineCharacters = 70;
  std::string wrapped;
  size_t lineCharacters = 0;
  size_t lastBlank = std::string::npos;
  for (const char c : Text) {
    wrapped += c;
    if (c == '\n') {
      lineCharacters = 0;
      lastBlank = std::string::npos;
      continue;
    }
    // UTF-8 continuation bytes do not start a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++lineCharacters;
    if (c == ' ') lastBlank = wrapped.size() - 1;
    if (lineCharacters > kLineCharacters && lastBlank != std::string::npos) {
      wrapped[lastBlank] = '\n';
      lineCharacters = 0;
      for (size_t i = lastBlank + 1; i < wrapped.size(); ++i) {
        if ((static_cast<unsigned char>(wrapped[i]) & 0xC0) != 0x80) ++lineCharacters;
      }
      lastBlank = std::string::npos;
    }
  }
  return wrapped;
}

}  // namespace

TMessageBoxResult TMessageBoxWorks::Show(const std::string& Caption, const std::string& Message,
                                         TMessageBoxKind Kind, TMessageBoxButtons Buttons) {
  const std::string Text = Wrapped(Message);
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
  return fl_choice("%s", "No", "Yes", nullptr, Text.c_str()) == 1 ? TMessageBoxResult::Yes
                                                                  : TMessageBoxResult::No;
}

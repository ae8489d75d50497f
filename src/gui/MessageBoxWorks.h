// Modal message boxes of the windowed programs: a caption, a text, an icon for the kind of message and
// OK or Yes/No buttons. The hand-overs of other threads keep running while a box is open.
#pragma once

#include <string>

enum class TMessageBoxKind { Information, Warning, Error };
enum class TMessageBoxButtons { Ok, YesNo };
enum class TMessageBoxResult { Ok, Yes, No };

class TMessageBoxWorks {
 public:
  // Escape or the window's close box answer No (or OK).
  static TMessageBoxResult Show(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                TMessageBoxButtons Buttons);
};

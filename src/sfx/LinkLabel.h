// A text that works as a web link: blue, underlined, a hand cursor while the mouse is over it, and its
// callback on a click.
#pragma once

#include <FL/Fl_Box.H>

class TLinkLabel : public Fl_Box {
 public:
  TLinkLabel(int X, int Y, int W, int H);
  // Width of the label's text in the current font.
  int TextWidth();

 protected:
  void draw() override;
  int handle(int Event) override;
};

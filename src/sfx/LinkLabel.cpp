/*
 * An FLTK box that draws its label and then a line under it the width of that label's text. It
 * changes the cursor on enter and leave and runs its callback on a click.
 */
#include "sfx/LinkLabel.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

TLinkLabel::TLinkLabel(int X, int Y, int W, int H) : Fl_Box(X, Y, W, H) {
  box(FL_NO_BOX);
  labelcolor(FL_BLUE);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

int TLinkLabel::TextWidth() {
  int w = 0;
  int h = 0;
  fl_font(labelfont(), labelsize());
  // A box without a label measures as an empty string, giving width 0.
  fl_measure(label() != nullptr ? label() : "", w, h, 0);
  return w;
}

void TLinkLabel::draw() {
  Fl_Box::draw();
  const int width = TextWidth();
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  // A label aligned inside starts 3 pixels in.
  const int left = x() + Fl::box_dx(box()) + 3;
  // The text is centred vertically, so the baseline sits half a font height below the middle, less
  // the descent.
  const int baseline = y() + (h() + fl_height()) / 2 - fl_descent() + 1;
  fl_line(left, baseline, left + width, baseline);
}

int TLinkLabel::handle(int Event) {
  switch (Event) {
    case FL_ENTER:
      if (active_r()) window()->cursor(FL_CURSOR_HAND);
      return 1;
    case FL_LEAVE:
      window()->cursor(FL_CURSOR_DEFAULT);
      return 1;
    case FL_PUSH:
      // Claiming the push makes FLTK send the release to this widget.
      return active_r() ? 1 : 0;
    case FL_RELEASE:
      // The callback runs only if the button is released over the label, so dragging off cancels
      // the click.
      if (active_r() && Fl::event_inside(this)) do_callback();
      return 1;
    default:
      return Fl_Box::handle(Event);
  }
}

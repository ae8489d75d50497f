/*
 * Shows a borderless splash window built from a BMP picture. Pixels of exactly 0xFF00FF are cut
 * out of the window's shape. A picture that fails to load, is not at least 24-bit, or has more
 * than one data array leaves a plain window of the fixed size. Show and InfoLabelSet both flush
 * the display straight away, so the window and its status text appear even while the caller blocks
 * the event loop.
 */
#include "wizard/Splash.h"

#include <FL/Fl.H>
#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <vector>

#include "gui/GuiApplicationClass.h"

namespace {

// A borderless window that the left (or middle) mouse button drags.
class TDragWindow : public Fl_Window {
 public:
  TDragWindow(int w, int h) : Fl_Window(w, h) {}
  // The grab offset is the pointer's distance from the window corner; dragging keeps that offset,
  // so the window follows the pointer without jumping.
  int handle(int event) override {
    if (event == FL_PUSH && Fl::event_button() != FL_RIGHT_MOUSE) {
      grabX_ = Fl::event_x_root() - x();
      grabY_ = Fl::event_y_root() - y();
      return 1;
    }
    if (event == FL_DRAG && Fl::event_button() != FL_RIGHT_MOUSE) {
      position(Fl::event_x_root() - grabX_, Fl::event_y_root() - grabY_);
      return 1;
    }
    return Fl_Window::handle(event);
  }

 private:
  int grabX_ = 0, grabY_ = 0;
};

constexpr int kDesignWidth = 127;
constexpr int kDesignHeight = 130;

}  // namespace

TSplashForm::TSplashForm(const std::string& PicturePath) : text_("Loading...") {
  Fl_BMP_Image bmp(PicturePath.c_str());
  // Only a single array of at least 3 bytes per pixel can be read as RGB below.
  const bool usable = bmp.w() > 0 && bmp.h() > 0 && bmp.d() >= 3 && bmp.count() == 1;
  const int w = usable ? bmp.w() : kDesignWidth;
  const int h = usable ? bmp.h() : kDesignHeight;
  window_ = std::make_unique<TDragWindow>(w, h);
  window_->border(0);
  if (usable) {
    const int depth = bmp.d();
    const auto* pixels = reinterpret_cast<const unsigned char*>(bmp.data()[0]);
    // An ld() of 0 means the rows are tightly packed, width times depth bytes each.
    const int rowBytes = bmp.ld() ? bmp.ld() : w * depth;
    // The picture as RGB, and the window's shape: every pixel but magenta is part of the window.
    auto* rgb = new unsigned char[static_cast<size_t>(w) * h * 3];
    auto* alpha = new unsigned char[static_cast<size_t>(w) * h * 4];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = pixels + y * rowBytes + x * depth;
        const size_t i = static_cast<size_t>(y) * w + x;
        rgb[i * 3] = p[0], rgb[i * 3 + 1] = p[1], rgb[i * 3 + 2] = p[2];
        const bool transparent = p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF;
        alpha[i * 4] = p[0], alpha[i * 4 + 1] = p[1], alpha[i * 4 + 2] = p[2];
        // Magenta pixels get alpha 0 and are cut from the window shape; all others are opaque.
        alpha[i * 4 + 3] = transparent ? 0 : 255;
      }
    }
    picture_ = std::make_unique<Fl_RGB_Image>(rgb, w, h, 3);
    // alloc_array makes each image delete the array it was given.
    picture_->alloc_array = 1;
    shape_ = std::make_unique<Fl_RGB_Image>(alpha, w, h, 4);
    shape_->alloc_array = 1;
    auto* image = new Fl_Box(0, 0, w, h);
    image->image(picture_.get());
    window_->shape(shape_.get());
  }
  infoLabel_ = new Fl_Box(24, 195, w - 48, 18);
  infoLabel_->box(FL_FLAT_BOX);
  infoLabel_->color(FL_BLACK);
  infoLabel_->labelcolor(FL_WHITE);
  infoLabel_->labelsize(TGuiApplication::FontSize);
  infoLabel_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  infoLabel_->label(text_.c_str());
  window_->end();
  // Centred on the screen.
  window_->position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::Show() {
  window_->show();
  // Waiting for the first expose, then flushing, draws the splash before the caller's loading work
  // begins.
  window_->wait_for_expose();
  Fl::flush();
}

void TSplashForm::Hide() { window_->hide(); }

void TSplashForm::InfoLabelSet(const std::string& Text) {
  text_ = Text;
  infoLabel_->label(text_.c_str());
  infoLabel_->redraw();
  Fl::flush();
}

// The splash shown while the wizard loads: a borderless window shaped by its picture (magenta 0xFF00FF is
// transparent), with a label for the loading step. A missing picture leaves a small rectangular window.
// The left mouse button drags it.
#pragma once

#include <memory>
#include <string>

class Fl_Box;
class Fl_RGB_Image;
class Fl_Window;

class TSplashForm {
 public:
  explicit TSplashForm(const std::string& PicturePath);
  ~TSplashForm();
  TSplashForm(const TSplashForm&) = delete;
  TSplashForm& operator=(const TSplashForm&) = delete;

  void Show();
  void Hide();
  void InfoLabelSet(const std::string& Text);

 private:
  std::unique_ptr<Fl_Window> window_;
  std::unique_ptr<Fl_RGB_Image> picture_;
  std::unique_ptr<Fl_RGB_Image> shape_;
  Fl_Box* infoLabel_ = nullptr;
  std::string text_;
};

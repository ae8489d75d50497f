// Vidodivi: the self-extracting restore program. Its own program file carries the image it restores onto
// the USB drive the user picks in its one window.
#include <FL/Fl.H>

#include <exception>

#include "gui/FltkDispatcherClass.h"
#include "platform/SystemInfo.h"
#include "sfx/MainWindow.h"

int main() {
  Fl::scheme("gtk+");
  FL_NORMAL_SIZE = 12;
  TFltkDispatcher dispatcher;
  MainThreadDispatcherInstall(&dispatcher);
  {
    TMainWindow window(platform::ApplicationFileName());
    window.FormShow();
    // The program's last word on an exception that no handler caught: the user decides whether it goes on.
    while (true) {
      try {
        Fl::run();
        break;
      } catch (const std::exception& e) {
        window.Logic().ExceptionAction(nullptr, e);
        if (!window.shown()) break;
      }
    }
  }
  MainThreadDispatcherInstall(nullptr);
  return 0;
}

// Vidodivi: the self-extracting restore program. Its own program file carries the image it restores onto
// the USB drive the user picks in its one window.
#include "gui/GuiApplicationClass.h"
#include "platform/Heap.h"
#include "platform/SystemInfo.h"
#include "sfx/MainWindow.h"

int main() {
  platform::HeapsShare();
  TGuiApplication application;
  {
    TMainWindow window(platform::ApplicationFileName());
    window.FormShow();
    application.Run([&] { return !window.shown(); },
                    [&](const std::exception& E) { window.Logic().ExceptionAction(nullptr, E); });
  }
  return 0;
}

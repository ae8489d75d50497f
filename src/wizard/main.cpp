// Velloran, the wizard: creates the window, which loads the program's services behind a splash, runs the
// window's loop and shuts the services down in their order when the window closes.
#include <FL/Fl.H>

#include "gui/GuiApplicationClass.h"
#include "wizard/MainFormWindow.h"

int main() {
  TGuiApplication application;
  TMainFormWindow window;
  window.FormCreate();
  if (!application.Terminated() && !window.Form().CloseAfterTransfer()) {
    window.show();
    window.NextFocus();
    application.Run([&] { return !window.shown(); },
                    [&](const std::exception& E) { window.Form().ExceptionAction(nullptr, E); });
  }
  window.FormDestroy();
  return 0;
}

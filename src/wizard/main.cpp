// Velloran, the wizard: creates the window, which loads the program's services behind a splash, runs the
// window's loop and shuts the services down in their order when the window closes.
#include <FL/Fl.H>

#include <stdexcept>

#include "gui/GuiApplicationClass.h"
#include "platform/Heap.h"
#include "wizard/MainFormWindow.h"

int main() {
  platform::HeapsShare();
  TGuiApplication application;
#ifdef VELLORAN_FAULT_INJECTION
  // The test build: F12 raises an exception from an event handler, as a fault of the program would.
  Fl::add_handler([](int event) -> int {
    if (event == FL_SHORTCUT && Fl::event_key() == FL_F + 12)
      throw std::runtime_error("Fault injected by the test build");
    return 0;
  });
#endif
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

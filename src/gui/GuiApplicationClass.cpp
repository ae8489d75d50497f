/*
 * Sets up FLTK's look and the dispatcher once, then runs the loop, restarting it after each
 * exception handed to OnException until Terminate or Done ends it.
 */
#include "gui/GuiApplicationClass.h"

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>

#include "gui/FltkDispatcherClass.h"

TGuiApplication::TGuiApplication() : dispatcher_(std::make_unique<TFltkDispatcher>()) {
  Fl::scheme("gtk+");
  Fl::visual(FL_DOUBLE | FL_INDEX);
  FL_NORMAL_SIZE = FontSize;
  fl_message_font(FL_HELVETICA, FontSize + 1);
  Fl_Tooltip::size(FontSize);
  MainThreadDispatcherInstall(dispatcher_.get());
}

// Uninstalled here, before dispatcher_ is freed.
TGuiApplication::~TGuiApplication() { MainThreadDispatcherInstall(nullptr); }

void TGuiApplication::Run(const std::function<bool()>& Done,
                          const std::function<void(const std::exception&)>& OnException) {
  while (!terminated_) {
    try {
      dispatcher_->RunUntil([&] { return terminated_ || Done(); });
      return;
    } catch (const std::exception& e) {
      OnException(e);
    }
  }
}

void TGuiApplication::Terminate() {
  terminated_ = true;
  // The pipe wake-up makes a blocked Fl::wait return, so RunUntil sees terminated_.
  dispatcher_->Wake();
}

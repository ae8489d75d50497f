// What the windowed programs set up once and the loop they run: FLTK's look and fonts (the system's sans
// font through Xft, UTF-8 texts), the main-thread hand-over on FLTK, and a message loop that gives every
// exception escaping an event handler to the program's handler instead of ending the program.
#pragma once

#include <exception>
#include <functional>
#include <memory>

class TFltkDispatcher;

class TGuiApplication {
 public:
  // Sets the look and installs the FLTK hand-over as the program's dispatcher.
  TGuiApplication();
  ~TGuiApplication();
  TGuiApplication(const TGuiApplication&) = delete;
  TGuiApplication& operator=(const TGuiApplication&) = delete;

  // Runs events and hand-overs until Done() is true; an exception from a handler goes to OnException,
  // after which the loop goes on.
  void Run(const std::function<bool()>& Done, const std::function<void(const std::exception&)>& OnException);
  // Ends Run at its next turn.
  void Terminate();
  bool Terminated() const { return terminated_; }
  TFltkDispatcher& Dispatcher() { return *dispatcher_; }

  // The font size of the windows' texts, in pixels.
  static constexpr int FontSize = 11;

 private:
  std::unique_ptr<TFltkDispatcher> dispatcher_;
  bool terminated_ = false;
};

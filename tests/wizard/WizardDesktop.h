// A desktop for the wizard's end-to-end tests: a virtual X display, a copy of the application folder,
// virtual drives, and the running program driven through real input (xdotool) with screenshots.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

class WizardDesktop {
 public:
  // Program: the binary to run as the application folder's "Velloran" (a test build may stand in).
  explicit WizardDesktop(const std::string& Program = VELLORAN_BINARY_DIR "/app/Velloran");
  ~WizardDesktop();

  const std::string& Drives() const { return drives_; }
  const std::string& App() const { return app_; }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Starts the program and waits for its window.
  void Start();
  // True once the program has ended; its exit status goes to *status.
  bool Ended(int* status = nullptr);
  bool WaitEnded(int seconds);

  // The first window whose title is exactly Title, or "" after Seconds.
  std::string Window(const std::string& Title, int Seconds = 10);
  // The title of a window.
  std::string WindowName(const std::string& window);
  // A left click at window coordinates of the wizard (or of the window given).
  void Click(int x, int y, const std::string& window = "");
  // A left click Left and Up from the bottom right corner of a window: where a message box keeps its buttons
  // however many lines its text takes.
  void ClickFromCorner(int left, int up, const std::string& window);
  void Type(const std::string& text);
  void Key(const std::string& keys);
  // Lets the program work off the input; the drive searches need a moment.
  void Settle(int milliseconds = 300);
  void Screenshot(const std::string& path);
  // What the program wrote to its standard output and error.
  std::string Output() { return testsupport::ReadFileBytes(dir_.File("program.out")); }
  // The program's log as text (the daily file in Logs/).
  std::string Log();
  // Waits until the log holds Text at least Count times.
  bool WaitForLog(const std::string& text, int seconds, int count = 1);

 private:
  testsupport::TempDir dir_;
  std::string app_, drives_, home_, sysfs_;
  testsupport::VirtualDisplay display_;
  pid_t program_ = -1;
  int status_ = -1;
  std::string wizard_;
};

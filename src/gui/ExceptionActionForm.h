// The "Unexpected problem" window: shows the message of an exception that nothing handled and asks whether
// to terminate the program or to continue. Not localised, so it reads the same whatever failed.
#pragma once

#include <string>

#include "log/ExceptionActionClassHeaders.h"

class TExceptionActionForm : public TExceptionActionRequester {
 public:
  // Shows the window modally (the hand-overs of other threads keep running) and returns true for Continue.
  // Closing the window any other way counts as Terminate.
  bool ContinueRequest(const std::string& ExMessage) override;

  // The window's caption, for tests that look for it on the screen.
  static constexpr const char* Caption = "Unexpected problem";
};

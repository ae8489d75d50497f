// The one place every unhandled exception ends: it is logged and the user decides whether the program
// terminates or goes on.
#pragma once

#include <exception>
#include <string>

#include "log/ExceptionActionClassHeaders.h"

class TExceptionAction {
 public:
  explicit TExceptionAction(TExceptionActionRequester& Requester);
  void SetToDafeult();
  // Shows E's message to the user and stores the answer in Data.Contiue.
  void Request(const std::exception& E);

  TLocalInfoRecord Data;

 private:
  TExceptionActionRequester& FRequester;
};

// The class name an exception reports: its own for the system's exceptions, the type's name otherwise.
std::string ExceptionClassName(const std::exception& E);

// "Unexpected error occurred: Class <name> reported <message>".
std::string ExceptionActionText(const std::exception& E);

// The handler's work: logs the text (an Error record from "Core") and asks the user. Returns true when the
// user chose to continue; otherwise the caller terminates the program.
bool ExceptionActionRun(const std::exception& E, TExceptionActionRequester& Requester);

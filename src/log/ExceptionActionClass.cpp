/*
 * Logs every unhandled exception as an Error record and asks the user whether the program should
 * continue. ExceptionActionRun builds the text from ExceptionClassName and the message, writes it
 * through ProgramLogRecord, and then lets TExceptionAction store the requester's answer.
 */
#include "log/ExceptionActionClass.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "log/LogClass.h"
#include "platform/Exceptions.h"

TExceptionAction::TExceptionAction(TExceptionActionRequester& Requester) : FRequester(Requester) {
  SetToDafeult();
}

void TExceptionAction::SetToDafeult() { Data.Contiue = false; }

void TExceptionAction::Request(const std::exception& E) {
  Data.Contiue = FRequester.ContinueRequest(E.what());
}

std::string ExceptionClassName(const std::exception& E) {
  if (const auto* own = dynamic_cast<const platform::Exception*>(&E)) return own->ClassName();
  const char* mangled = typeid(E).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, so std::free releases it; if demangling fails, the
  // mangled name is returned.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

std::string ExceptionActionText(const std::exception& E) {
  return "Unexpected error occurred: Class " + ExceptionClassName(E) + " reported " + E.what();
}

bool ExceptionActionRun(const std::exception& E, TExceptionActionRequester& Requester) {
  // Detail level 0 passes every LogLavel, so the record is written whenever the log is active.
  ProgramLogRecord(0, kLogActionError, "Core", 0, ExceptionActionText(E));
  TExceptionAction action(Requester);
  action.Request(E);
  return action.Data.Contiue;
}

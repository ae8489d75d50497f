// Records and callback types of the reporting of unexpected exceptions.
#pragma once

#include <exception>
#include <functional>
#include <string>

class TThread;

struct TLocalInfoRecord {
  bool Contiue = false;
};

// The window's handler for an exception that escaped a worker thread; always called on the main thread.
using TMainExceptionAction = std::function<void(TThread* Sender, const std::exception& E)>;

// Asks the user whether to go on after an unexpected exception: a modal window in the windowed programs,
// the terminal in the command-line program. True means continue.
class TExceptionActionRequester {
 public:
  virtual ~TExceptionActionRequester() = default;
  virtual bool ContinueRequest(const std::string& ExMessage) = 0;
};

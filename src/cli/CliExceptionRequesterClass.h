// An unexpected exception of a transfer on the command line: the user is told, and the transfer ends with a
// failure.
#pragma once

#include <string>

#include "log/ExceptionActionClass.h"

class TCliExceptionRequester : public TExceptionActionRequester {
 public:
  bool ContinueRequest(const std::string& ExMessage) override;
};

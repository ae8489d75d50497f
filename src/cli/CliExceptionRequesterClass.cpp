/*
 * Prints the unexpected problem on standard error and declines to continue the transfer.
 */
#include "cli/CliExceptionRequesterClass.h"

#include <cstdio>

bool TCliExceptionRequester::ContinueRequest(const std::string& ExMessage) {
  std::fprintf(stderr, "velloran-cli: unexpected problem: %s\n", ExMessage.c_str());
  return false;
}

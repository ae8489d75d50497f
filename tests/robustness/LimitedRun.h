// Runs velloran-cli as a separate process under a memory limit and a time limit, so that a crash, a hang
// or a runaway allocation on bad input shows as such instead of taking the test program down.
#pragma once

#include <string>
#include <vector>

namespace robustness {

struct LimitedRunResult {
  bool Exited = false;  // ended by itself, with ExitCode
  int ExitCode = -1;
  int Signal = 0;  // the signal that ended it, when it did not exit
  bool TimedOut = false;
  bool SanitizerReport = false;  // a sanitizer build found a fault, whatever the exit status
  std::string Out;
  std::string Err;

  // Ended by itself with an exit status and no sanitizer report.
  bool Clean() const { return Exited && !SanitizerReport; }
  // "exit 1", "signal 11", "timed out", "sanitizer report": for failure messages.
  std::string Outcome() const;
};

// Runs the built velloran-cli with the arguments; standard input is empty.
LimitedRunResult CliRunLimited(const std::vector<std::string>& arguments, int timeoutSeconds = 30);

}  // namespace robustness

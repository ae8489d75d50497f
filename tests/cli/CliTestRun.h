// velloran-cli run as a user runs it, for the command-line tests: the built program with its standard error
// captured apart, and the files the tests give it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace clitest {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program (by default the one built) with its standard error captured apart.
CliRun Cli(const std::string& arguments, const std::string& program = VELLORAN_BINARY_DIR "/velloran-cli");
// Runs the program in the background and sends it SIGINT, as Ctrl-C does, once its standard error shows
// Marker. The status is the program's exit status, or 128 + the signal that ended it.
CliRun CliInterrupted(const std::string& arguments, const std::string& marker);

// The program running in the background, its standard output and error captured.
class CliProcess {
 public:
  explicit CliProcess(const std::string& arguments);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Waits up to two minutes for Marker on its standard error; false when the program ended first.
  bool WaitFor(const std::string& marker);
  void Interrupt();
  // Stops and continues the program (SIGSTOP, SIGCONT), so that something can happen while it is in a step.
  void Pause();
  void Resume();
  // Waits for the end. The status is the program's exit status, or 128 + the signal that ended it.
  CliRun Finish();

 private:
  testsupport::TempDir scratch;
  pid_t pid = -1;
  int status = 0;
  bool ended = false;
};

// Bytes of a fixed pattern that Seed varies.
std::string Bytes(size_t length, char seed);
void WriteRange(const std::string& path, uint64_t offset, const std::string& bytes);
// A sparse file of the given size: a blank drive.
void Blank(const std::string& path, uint64_t bytes);

}  // namespace clitest

// velloran-cli run as a user runs it, for the command-line tests: the built program with its standard error
// captured apart, and the files the tests give it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The program on a terminal of its own, a pseudo-terminal of the given size, as a user runs it: what the
// terminal shows (standard output and error together) and what is typed on it.
class CliTerminal {
 public:
  CliTerminal(const std::string& arguments, unsigned short columns, unsigned short lines);
  ~CliTerminal();
  CliTerminal(const CliTerminal&) = delete;
  CliTerminal& operator=(const CliTerminal&) = delete;

  // Waits up to two minutes for Marker on the terminal; false when the program ended first.
  bool WaitFor(const std::string& marker);
  std::string Shown();
  void Type(const std::string& text);
  // Waits for the end (killing a program still running after ten minutes); err holds all the terminal
  // showed.
  CliRun Finish();

 private:
  void Read();

  int terminal = -1;
  pid_t pid = -1;
  std::mutex lock;
  std::string shown;
  bool closed = false;
  std::thread reader;
  int status = 0;
  bool ended = false;
};

// The lines a terminal of the given height holds after showing Shown, those scrolled off at the top
// included: carriage returns, line feeds, the cursor moving up (never above the screen's top line) and
// erasing to the end of the line are played; other control sequences are dropped.
std::vector<std::string> TerminalLines(const std::string& shown, size_t height);

// A 64 MiB drive "many.img" in Dir holding Count files of 3,000,000 bytes ("a.bin", "b.bin", ...; the
// file named n holds testsupport::PatternBytes(3000000, n)): backed up with small frames, it makes transfers
// long enough to be caught in the middle. Gives the drive's path.
std::string ManyFilesDrive(const testsupport::TempDir& dir, int count);

}  // namespace clitest

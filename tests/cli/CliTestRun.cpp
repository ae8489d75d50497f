/*
 * Helpers that run velloran-cli as a child process for the command-line tests and collect its exit
 * status and output. Cli runs it to completion through a shell, with standard output captured by
 * RunCommand and standard error sent to a scratch file. CliProcess forks a shell that execs the
 * program in the background, with both streams in scratch files, so a test can poll standard error
 * for a marker and signal the process meanwhile. CliTerminal runs it on a pseudo-terminal whose
 * output a reader thread gathers under a mutex, and TerminalLines replays that output into screen
 * lines. Each running object must end with Finish, and the destructors call it when a test did
 * not.
 */
#include "CliTestRun.h"

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace clitest {

// The arguments are pasted unquoted, so the shell splits them at spaces; callers quote paths
// holding spaces themselves. The locale is set to C.UTF-8 so the program's text and the non-ASCII
// names in the tests do not depend on the machine's settings.
CliRun Cli(const std::string& arguments, const std::string& program) {
  // The scratch folder lives only for this call, so standard error is read back from it before
  // returning.
  TempDir scratch;
  CliRun run;
  run.status =
      testsupport::RunCommand("LC_ALL=C.UTF-8 LANG=C.UTF-8 " + ShellQuote(program) + " " + arguments + " 2>" +
                                  ShellQuote(scratch.File("err")) + " </dev/null",
                              &run.out);
  // Standard error is read only after RunCommand has returned, so it holds everything the program
  // wrote.
  run.err = ReadFileBytes(scratch.File("err"));
  return run;
}

// The command starts with exec, so the shell is replaced by the program and pid is the program's
// own process: signals sent to pid reach it and not a shell around it.
CliProcess::CliProcess(const std::string& arguments) {
  const std::string command = "LC_ALL=C.UTF-8 LANG=C.UTF-8 exec " VELLORAN_BINARY_DIR "/velloran-cli " +
                              arguments + " >" + ShellQuote(scratch.File("out")) + " 2>" +
                              ShellQuote(scratch.File("err")) + " </dev/null";
  // Both streams go to files in scratch rather than to pipes, so the child can never block on a
  // full pipe that nobody reads.
  pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl returns; _exit skips the parent's copy of atexit handlers and stream
    // buffers, and 127 is the shell's status for a command it could not run.
    _exit(127);
  }
}

// A test that never calls Finish still has the child reaped here, before scratch and its files go.
CliProcess::~CliProcess() {
  if (!ended) Finish();
}

// Polls standard error every 5 ms. Each round also reaps the child without blocking, so a program
// that ends early stops the loop and its status is kept for Finish. The result is true whenever
// the program was still running when the loop stopped, whether at the marker or at the two-minute
// deadline.
bool CliProcess::WaitFor(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ended && ReadFileBytes(scratch.File("err")).find(marker) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !ended;
}

// SIGINT is what Ctrl-C sends; with exec in the command it reaches the program directly.
void CliProcess::Interrupt() { kill(pid, SIGINT); }

void CliProcess::Pause() { kill(pid, SIGSTOP); }

void CliProcess::Resume() { kill(pid, SIGCONT); }

// When WaitFor already reaped the child, status holds its result and no second waitpid is made,
// since a second wait on a reaped pid would fail.
CliRun CliProcess::Finish() {
  if (!ended) waitpid(pid, &status, 0);
  ended = true;
  CliRun run;
  // Follows the shell's convention: a program ended by SIGINT (2) is reported as 130.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFileBytes(scratch.File("out"));
  run.err = ReadFileBytes(scratch.File("err"));
  return run;
}

// When the program ends before the marker shows, it is not signalled, and its own status is
// returned.
CliRun CliInterrupted(const std::string& arguments, const std::string& marker) {
  CliProcess process(arguments);
  if (process.WaitFor(marker)) process.Interrupt();
  return process.Finish();
}

// forkpty gives the parent the terminal's controlling side in terminal and the child the other
// side as its standard input, output and error, set to columns by lines before the program starts.
CliTerminal::CliTerminal(const std::string& arguments, unsigned short columns, unsigned short lines) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = lines;
  const std::string command =
      "LC_ALL=C.UTF-8 LANG=C.UTF-8 exec " VELLORAN_BINARY_DIR "/velloran-cli " + arguments;
  pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The reader starts after the fork, so only the parent has the thread; it runs until the
  // terminal gives no more input.
  reader = std::thread(&CliTerminal::Read, this);
}

CliTerminal::~CliTerminal() {
  if (!ended) Finish();
}

// Runs on the reader thread only. Each chunk is appended to shown under lock; reads interrupted by
// a signal are retried, and end of input or any other error sets closed and ends the thread.
void CliTerminal::Read() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    std::lock_guard guard(lock);
    if (got <= 0) {
      closed = true;
      return;
    }
    shown.append(buffer, static_cast<size_t>(got));
  }
}

// Checks the text gathered so far every 5 ms. Returns false once the reader has found the terminal
// closed without the marker, or after two minutes.
bool CliTerminal::WaitFor(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard guard(lock);
      if (shown.find(marker) != std::string::npos) return true;
      if (closed) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Returns a copy taken under the lock, so the caller may use it while the reader keeps appending.
std::string CliTerminal::Shown() {
  std::lock_guard guard(lock);
  return shown;
}

// Bytes written here reach the program as if typed on its terminal, so "\n" answers a question; a
// short or failed write is ignored.
void CliTerminal::Type(const std::string& text) {
  const ssize_t written = write(terminal, text.data(), text.size());
  static_cast<void>(written);
}

// Polls every 20 ms instead of blocking, so a program that never ends is killed with SIGKILL once
// the deadline passes and the wait can finish.
CliRun CliTerminal::Finish() {
  // A program still waiting for an answer after ten minutes would wait for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!ended && waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ended = true;
  // The reader is joined before terminal is closed, so the thread never reads from a descriptor
  // that has been closed or reused.
  if (reader.joinable()) reader.join();
  if (terminal >= 0) close(terminal);
  terminal = -1;
  CliRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Standard output and error share the terminal, so everything shown is returned in err and out
  // stays empty.
  run.err = Shown();
  return run;
}

// Replays shown on a screen height lines tall. row is the cursor's line in lines, which keeps the
// lines scrolled off the top, and top is the first line still on the screen. For example, with
// height 2, "a\nb\nc\033[5A" moves the cursor from row 2 up only to row 1, the top screen line,
// because rows 0 and 1 scrolled as "c" came in.
std::vector<std::string> TerminalLines(const std::string& shown, size_t height) {
  std::vector<std::string> lines(1);
  size_t row = 0, column = 0, top = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // A new line is added only when the cursor goes below the last one, so a line feed after
      // moving up lands on an existing line.
      if (++row == lines.size()) lines.emplace_back();
      // Keeps the screen height rows tall: with height 3 and row 5, top becomes 3.
      if (row >= top + height) top = row - height + 1;
    } else if (c == '\033' && i + 1 < shown.size() && shown[i + 1] == '[') {
      size_t end = i + 2;
      while (end < shown.size() &&
             (std::isdigit(static_cast<unsigned char>(shown[end])) || shown[end] == ';'))
        ++end;
      // A sequence cut off at the end of shown is dropped and ends the replay.
      if (end == shown.size()) break;
      // A missing number means one, as in "\033[A". With parameters such as "2;5", stoul reads
      // only the digits before the first semicolon.
      const size_t count = end > i + 2 ? std::stoul(shown.substr(i + 2, end - i - 2)) : 1;
      if (shown[end] == 'A') row = row >= top + count ? row - count : top;
      // Erasing to the end of the line shortens it to the cursor's column; a cursor beyond the
      // line's end leaves it alone.
      if (shown[end] == 'K' && lines[row].size() > column) lines[row].resize(column);
      // Skips the whole sequence, final letter included, so any sequence other than A and K leaves
      // no trace.
      i = end;
    } else if (static_cast<unsigned char>(c) >= ' ') {
      std::string& line = lines[row];
      // Writing past the line's end pads it with spaces, so a cursor moved by carriage returns and
      // cursor-up writes over text in place.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

// Names and contents come from the letters 'a' onwards: a count of 12 makes a.bin to l.bin,
// 36,000,000 bytes in all, within the 64 MiB volume.
std::string ManyFilesDrive(const testsupport::TempDir& dir, int count) {
  testsupport::FatImageOptions o;
  o.VolumeBytes = 64ull << 20;
  testsupport::FatImageBuilder drive(dir.File("many.img"), o);
  std::map<std::string, std::string> files;
  for (char n = 'a'; n < 'a' + count; ++n)
    files[std::string(1, n) + ".bin"] = testsupport::PatternBytes(3000000, n);
  drive.AddFiles("::/", files);
  return drive.ImagePath();
}

}  // namespace clitest

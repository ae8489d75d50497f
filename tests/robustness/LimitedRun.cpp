/*
 * Runs velloran-cli in a forked child whose standard input is /dev/null and whose output and
 * errors go to files in a scratch folder, optionally under an address-space limit. The parent
 * polls for the child's end every 2 ms until the deadline, and past it kills the child with
 * SIGKILL. It then fills LimitedRunResult from the wait status and from both files, and Outcome
 * turns that result into a short phrase.
 */
#include "robustness/LimitedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

namespace robustness {
namespace {

// Enough for any image the tests build; a forged size that the program trusts would pass it.
constexpr rlim_t kAddressSpaceLimit = 1ull << 30;

// The sanitizers reserve terabytes of address space up front, so a limit would stop them at start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
// Compilers offering neither __SANITIZE_ADDRESS__ nor __has_feature always get the limit.
constexpr bool kLimitAddressSpace = true;
#endif

}  // namespace

// A timeout takes precedence, then a sanitizer report, then a signal; only an ordinary exit
// reports its code.
std::string LimitedRunResult::Outcome() const {
  if (TimedOut) return "timed out";
  if (SanitizerReport) return "sanitizer report";
  if (!Exited) return "signal " + std::to_string(Signal);
  return "exit " + std::to_string(ExitCode);
}

LimitedRunResult CliRunLimited(const std::vector<std::string>& arguments, int timeoutSeconds) {
  testsupport::TempDir scratch;
  const std::string outPath = scratch.File("out");
  const std::string errPath = scratch.File("err");
  const std::string program = VELLORAN_BINARY_DIR "/velloran-cli";
  std::vector<char*> argv;
  // argv[0] is the program path, the arguments follow, and a null ends the array as execv
  // requires. The pointers stay valid because program and arguments outlive the exec.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 127 marks a child that could not open its files or exec the program; the parent
    // sees it as an ordinary exit.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (kLimitAddressSpace) {
      const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  LimitedRunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    // Past the deadline the child is killed and then reaped with a blocking wait, so no zombie
    // remains.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // After a timeout, Exited stays false, ExitCode stays -1 and Signal stays 0.
  if (!result.TimedOut) {
    result.Exited = WIFEXITED(status);
    result.ExitCode = result.Exited ? WEXITSTATUS(status) : -1;
    result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  result.Out = testsupport::ReadFileBytes(outPath);
  result.Err = testsupport::ReadFileBytes(errPath);
  // Checked however the run ended, so a timed-out run can also carry a sanitizer report.
  result.SanitizerReport = result.Err.find("Sanitizer") != std::string::npos ||
                           result.Err.find(": runtime error: ") != std::string::npos;
  return result;
}

}  // namespace robustness

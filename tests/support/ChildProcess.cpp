/*
 * Starts shell commands in a process group of their own and stops them with SIGTERM, then SIGKILL
 * after about two seconds.
 */
#include "support/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

pid_t ChildStart(const std::string& Command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // exec makes the shell replace itself, so the returned pid is the command's own; 127 if execl
    // fails.
    execl("/bin/sh", "sh", "-c", ("exec " + Command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void ChildStop(pid_t& Pid) {
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(Pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(Pid, &status, WNOHANG) == 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
  }
  Pid = -1;
}

}  // namespace testsupport

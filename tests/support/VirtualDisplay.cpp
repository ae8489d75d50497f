#include "support/VirtualDisplay.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace testsupport {

VirtualDisplay::VirtualDisplay() {
  // A number far from the ones desktops use and apart from other test programs' (which may run at the same
  // time); a number that another server holds makes this one end at once, and the next is tried.
  const int first = 300 + getpid() % 600;
  for (int number = first; server_ < 0; ++number) {
    const std::string digits = std::to_string(number);
    if (fs::exists("/tmp/.X" + digits + "-lock") || fs::exists("/tmp/.X11-unix/X" + digits)) continue;
    // Without -noreset the server would refuse clients for a moment whenever its last client (a probe,
    // xdotool) goes.
    pid_t server =
        ChildStart("Xvfb :" + digits + " -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1");
    const std::string socket = "/tmp/.X11-unix/X" + digits;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !fs::exists(socket) && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = waitpid(server, &status, WNOHANG) == server;
    }
    if (ended || !fs::exists(socket)) {
      if (!ended) ChildStop(server);
      if (number > first + 50) throw std::runtime_error("Xvfb did not start");
      continue;
    }
    server_ = server;
    name_ = ":" + digits;
    // The socket shows before the server takes clients.
    for (int i = 0; i < 100 && RunCommand("xdpyinfo -display " + name_ + " >/dev/null 2>&1") != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

VirtualDisplay::~VirtualDisplay() { ChildStop(server_); }

}  // namespace testsupport

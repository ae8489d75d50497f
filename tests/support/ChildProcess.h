// Programs a test runs beside itself: started through the shell in a process group of their own, and
// stopped (asked, then forced) when the test is done with them.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// The process running Command ("exec"-ed by /bin/sh), or -1 when it could not be started.
pid_t ChildStart(const std::string& Command);
// Ends the process (SIGTERM, SIGKILL after two seconds), waits for it and sets Pid to -1; nothing for -1.
void ChildStop(pid_t& Pid);

}  // namespace testsupport

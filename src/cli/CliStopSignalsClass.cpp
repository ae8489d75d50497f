/*
 * Installs one handler for SIGINT and SIGTERM. On the first signal it asks each listed transfer
 * thread to stop, and on the second it exits the process. The earlier handlers are restored when
 * the object ends.
 */
#include "cli/CliStopSignalsClass.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "transfer/TransferClassThread.h"

namespace {

std::atomic<const std::vector<TTransferClassThread*>*> StopThreads{nullptr};
std::atomic<int> StopSignals{0};

void SignalSay(const char* Text) {
  const ssize_t written = write(STDERR_FILENO, Text, std::strlen(Text));
  static_cast<void>(written);
}

void StopSignalHandle(int Signal) {
  // The first signal brings the count to one; any later one exits with 128 plus the signal number,
  // the usual shell code for a death by signal.
  if (StopSignals.fetch_add(1) > 0) {
    SignalSay("\nvelloran-cli: ended at once; the transfer is incomplete\n");
    _exit(128 + Signal);
  }
  SignalSay("\nvelloran-cli: stopping at the next file; press Ctrl-C again to end at once\n");
  const std::vector<TTransferClassThread*>* threads = StopThreads.load();
  if (threads == nullptr) return;
  for (TTransferClassThread* thread : *threads) thread->StopRequest();
}

}  // namespace

TCliStopSignals::TCliStopSignals(const std::vector<TTransferClassThread*>& Threads) {
  // Resetting the count lets each new object treat its first signal as a stop request again.
  StopSignals = 0;
  StopThreads = &Threads;
  struct sigaction action {};
  action.sa_handler = StopSignalHandle;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupted instead of letting them fail with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTerminate);
}

TCliStopSignals::~TCliStopSignals() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  StopThreads = nullptr;
}

// Ctrl-C and SIGTERM during a transfer: the first asks every running job to stop at its next folder, file or
// frame, so that a backup removes its image and a restore flushes what it wrote; a second ends the program
// at once. Holds while the object lives.
#pragma once

#include <csignal>
#include <vector>

class TTransferClassThread;

class TCliStopSignals {
 public:
  // Threads must outlive this object and stay as they are while it lives.
  explicit TCliStopSignals(const std::vector<TTransferClassThread*>& Threads);
  ~TCliStopSignals();
  TCliStopSignals(const TCliStopSignals&) = delete;
  TCliStopSignals& operator=(const TCliStopSignals&) = delete;

 private:
  struct sigaction previousInterrupt {};
  struct sigaction previousTerminate {};
};

// A second thread for work that can run beside the caller's: the jobs handed to it run one after another,
// in the order they came, and the caller waits for a job by its ticket.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class TWorkerThread {
 public:
  TWorkerThread();
  // Runs the jobs still queued, then ends the thread.
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Queues a job; returns its ticket (1, 2, 3, ... in the order of submission).
  uint64_t Submit(std::function<void()> Job);
  // Waits until the job with the ticket and every job before it have run. An exception raised by one of
  // them leaves here, once.
  void WaitFor(uint64_t Ticket);

 private:
  struct TLocalVariables {
    std::deque<std::function<void()>> Jobs;
    uint64_t Submitted = 0;
    uint64_t Done = 0;
    bool Stopping = false;
    std::exception_ptr Failure;
    std::mutex Lock;
    std::condition_variable Changed;
    std::thread Thread;
  };

  void Run();

  TLocalVariables LocalVariables;
};

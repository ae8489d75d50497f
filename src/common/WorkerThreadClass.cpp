/*
 * Runs submitted jobs on one thread, started in the constructor, taking them from a deque under
 * Lock in the order they came. Done counts finished jobs, so ticket n is complete once Done
 * reaches n. The first exception raised by a job is kept in Failure and rethrown by the next
 * WaitFor to finish waiting.
 */
#include "common/WorkerThreadClass.h"

TWorkerThread::TWorkerThread() { LocalVariables.Thread = std::thread(&TWorkerThread::Run, this); }

TWorkerThread::~TWorkerThread() {
  {
    std::lock_guard lock(LocalVariables.Lock);
    LocalVariables.Stopping = true;
  }
  LocalVariables.Changed.notify_all();
  LocalVariables.Thread.join();
}

uint64_t TWorkerThread::Submit(std::function<void()> Job) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(LocalVariables.Lock);
    LocalVariables.Jobs.push_back(std::move(Job));
    ticket = ++LocalVariables.Submitted;
  }
  LocalVariables.Changed.notify_all();
  return ticket;
}

void TWorkerThread::WaitFor(uint64_t Ticket) {
  TLocalVariables& v = LocalVariables;
  std::unique_lock lock(v.Lock);
  v.Changed.wait(lock, [&] { return v.Done >= Ticket; });
  if (v.Failure) std::rethrow_exception(std::exchange(v.Failure, nullptr));
}

void TWorkerThread::Run() {
  TLocalVariables& v = LocalVariables;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(v.Lock);
      v.Changed.wait(lock, [&] { return v.Stopping || !v.Jobs.empty(); });
      // The wait ends with an empty queue only when Stopping is set, so jobs still queued run
      // before the thread ends.
      if (v.Jobs.empty()) return;
      job = std::move(v.Jobs.front());
      v.Jobs.pop_front();
    }
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(v.Lock);
      // A failure that comes while an earlier one is still kept is dropped.
      if (failure && !v.Failure) v.Failure = failure;
      ++v.Done;
    }
    // Woken outside the lock, a waiting caller does not at once block on it again.
    v.Changed.notify_all();
  }
}

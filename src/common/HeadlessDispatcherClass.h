// The main-thread hand-over without windows: a queue that the main thread (the one that created the
// dispatcher) works off while it waits. Used by the command-line program and the tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/MainThreadDispatcherClass.h"

class THeadlessDispatcher : public TMainThreadDispatcher {
 public:
  THeadlessDispatcher();
  // Hand-overs still waiting are dropped; threads waiting in Synchronize get EThreadError.
  ~THeadlessDispatcher() override;

  bool IsMainThread() const override;
  void Queue(std::function<void()> Method) override;
  void RunUntil(const std::function<bool()>& Done) override;
  void Wake() override;
  // Main thread only: runs the hand-overs waiting now and returns.
  void ProcessMessages();

 private:
  void CheckMainThread() const;
  // Takes the next hand-over, if any; expects mutex_ held.
  bool PendingTake(std::function<void()>& method);

  const std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> pending_;
  uint64_t wakes_ = 0;
};

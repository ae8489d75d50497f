// A worker thread: created suspended, started once, optionally freeing itself when it ends. Its termination
// handler runs on the main thread through the installed dispatcher while the worker waits; the worker never
// touches a window itself but hands such work over with Synchronize or Queue.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "common/ThreadClassHeaders.h"

class TThread {
 public:
  TThread();
  // A thread that does not free itself must have ended (WaitFor) before its derived object goes; the wait
  // here is the last resort.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread. With FreeOnTerminate the object deletes itself when the thread ends, so the
  // starter must not touch it afterwards.
  void Start();
  // Asks Execute to stop; Execute looks at Terminated().
  void Terminate() { terminated_ = true; }
  // Waits until the thread has ended, its termination handler included; on the main thread the hand-overs
  // keep running meanwhile. Not for threads that free themselves.
  void WaitFor();

  bool Terminated() const { return terminated_; }
  // True once the thread has ended; from then on it touches neither the dispatcher nor shared state.
  bool Finished() const;
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  void SetFreeOnTerminate(bool value);
  TThreadPriority Priority() const { return priority_; }
  // Takes effect at once on a running thread; a refused change (raising needs rights) is ignored.
  void SetPriority(TThreadPriority value);
  void SetOnTerminate(TThreadNotifyEvent handler);
  // The exception that ended Execute, if one did; the termination handler may look at it.
  std::exception_ptr FatalException() const { return fatalException_; }

  // Runs Method on the main thread and waits for it (EThreadError without a dispatcher).
  static void Synchronize(const std::function<void()>& Method);
  // Hands Method to the main thread without waiting (EThreadError without a dispatcher).
  static void Queue(std::function<void()> Method);

 protected:
  virtual void Execute() = 0;

 private:
  void ThreadProc();
  void DoTerminate();
  void PriorityApply();

  std::thread thread_;
  mutable std::mutex mutex_;  // guards tid_, finished_ and the end of the thread
  std::condition_variable finishedChanged_;
  std::mutex joinMutex_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  bool finished_ = false;
  bool freeOnTerminate_ = false;
  std::atomic<TThreadPriority> priority_{TThreadPriority::tpNormal};
  pid_t tid_ = 0;
  int baseNice_ = 0;
  TThreadNotifyEvent onTerminate_;
  std::exception_ptr fatalException_;
};

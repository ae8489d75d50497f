/*
 * Runs a TThread's Execute on a std::thread and maps its priority to Linux nice values set per
 * thread id. The worker first records its id and inherited nice under mutex_, then runs Execute,
 * then has DoTerminate hand the termination handler to the main-thread dispatcher and wait for it.
 * Afterwards a self-freeing thread deletes itself; any other sets finished_, signals it, and is
 * joined by WaitFor. The setters refuse once Start has run, so they must come before it.
 */
#include "common/ThreadClass.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/MainThreadDispatcherClass.h"

namespace {

int NiceOffset(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpIdle:
      return 19;
    case TThreadPriority::tpLowest:
      return 10;
    case TThreadPriority::tpLower:
      return 5;
    case TThreadPriority::tpNormal:
      return 0;
    case TThreadPriority::tpHigher:
      return -5;
    case TThreadPriority::tpHighest:
      return -10;
    case TThreadPriority::tpTimeCritical:
      return -20;
  }
  return 0;
}

TMainThreadDispatcher& DispatcherRequired() {
  TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet();
  if (dispatcher == nullptr) throw EThreadError("no main-thread dispatcher is installed");
  return *dispatcher;
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread() {
  // A self-freeing thread only gets here through its own delete in ThreadProc, where waiting would
  // mean waiting for itself; a thread never started has nothing to wait for.
  if (freeOnTerminate_ || !started_) return;
  Terminate();
  WaitFor();
}

void TThread::SetFreeOnTerminate(bool value) {
  if (started_) throw EThreadError("a running thread cannot change how it ends");
  freeOnTerminate_ = value;
}

void TThread::SetOnTerminate(TThreadNotifyEvent handler) {
  if (started_) throw EThreadError("a running thread cannot change its termination handler");
  onTerminate_ = std::move(handler);
}

void TThread::Start() {
  // exchange lets only one of two racing Start calls see false.
  if (started_.exchange(true)) throw EThreadError("a thread can be started only once");
  if (onTerminate_ && MainThreadDispatcherGet() == nullptr) {
    // Cleared again so that Start can be retried once a dispatcher is installed.
    started_ = false;
    throw EThreadError("no main-thread dispatcher is installed for the termination handler");
  }
  if (freeOnTerminate_) {
    // The thread may delete this object at any moment from here on.
    std::thread(&TThread::ThreadProc, this).detach();
  } else {
    thread_ = std::thread(&TThread::ThreadProc, this);
  }
}

void TThread::WaitFor() {
  if (freeOnTerminate_) throw EThreadError("cannot wait for a thread that frees itself");
  if (!started_) return;
  TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet();
  // On the main thread a plain wait would block DoTerminate's Synchronize for good, so the
  // dispatcher keeps running hand-overs until Finished() turns true.
  if (dispatcher != nullptr && dispatcher->IsMainThread()) {
    dispatcher->RunUntil([this] { return Finished(); });
  } else {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
  }
  // joinMutex_ keeps two waiters from joining the same std::thread at once.
  std::lock_guard join(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

void TThread::SetPriority(TThreadPriority value) {
  priority_ = value;
  std::lock_guard lock(mutex_);
  // tid_ is nonzero only while ThreadProc runs; before Start the value is just stored, and
  // ThreadProc applies it when the thread begins.
  if (tid_ != 0) PriorityApply();
}

void TThread::PriorityApply() {
  // Example: an inherited nice of 5 with tpHighest gives 5 - 10 = -5; an inherited 15 with tpIdle
  // gives 34, which is clamped to 19.
  const int nice = std::clamp(baseNice_ + NiceOffset(priority_), -20, 19);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice);
}

void TThread::ThreadProc() {
  {
    std::lock_guard lock(mutex_);
    tid_ = gettid();
    errno = 0;
    // getpriority can return -1 as a real nice value, so errno is cleared beforehand to tell a
    // failure apart; after a failure the base counts as 0.
    const int inherited = getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
    baseNice_ = errno == 0 ? inherited : 0;
    PriorityApply();
  }
  try {
    // A Terminate that came before this point skips Execute, but the termination handler still
    // runs.
    if (!terminated_) Execute();
  } catch (...) {
    fatalException_ = std::current_exception();
  }
  // Runs before finished_ is set, so WaitFor also covers the handler.
  DoTerminate();
  std::unique_lock lock(mutex_);
  tid_ = 0;
  if (freeOnTerminate_) {
    // Its end was announced by the termination handler; nothing shared is touched any more.
    lock.unlock();
    delete this;
    return;
  }
  finished_ = true;
  finishedChanged_.notify_all();
  // Still under the lock, so whoever sees Finished() may drop the dispatcher at once.
  TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet();
  if (dispatcher != nullptr) dispatcher->Wake();
}

void TThread::DoTerminate() {
  TMainThreadDispatcher* dispatcher = MainThreadDispatcherGet();
  // Without a handler or a dispatcher nothing is handed over; Start refused a handler only when no
  // dispatcher existed at that time.
  if (!onTerminate_ || dispatcher == nullptr) return;
  try {
    // Synchronize keeps this worker waiting until the main thread has run the handler, so the
    // object still exists while the handler looks at it.
    dispatcher->Synchronize([this, dispatcher] {
      try {
        onTerminate_(this);
      } catch (...) {
        // A handler's exception belongs to the main thread's loop, as any other exception of a handler.
        dispatcher->Queue([error = std::current_exception()] { std::rethrow_exception(error); });
      }
    });
  } catch (...) {
    // The main thread went away before it ran the handler; nobody is left to tell.
  }
}

bool TThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TThread::Synchronize(const std::function<void()>& Method) { DispatcherRequired().Synchronize(Method); }

void TThread::Queue(std::function<void()> Method) { DispatcherRequired().Queue(std::move(Method)); }

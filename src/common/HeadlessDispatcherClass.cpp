/*
 * A mutex-guarded queue of hand-overs that only the constructing thread works off, either until a
 * condition holds (RunUntil) or for what is queued at the moment (ProcessMessages). Other threads
 * add work with Queue or nudge a waiting loop with Wake; both notify the one condition variable.
 */
#include "common/HeadlessDispatcherClass.h"

THeadlessDispatcher::THeadlessDispatcher() : mainThread_(std::this_thread::get_id()) {}

THeadlessDispatcher::~THeadlessDispatcher() {
  // Queued hand-overs are moved out under the lock and destroyed only after it is released,
  // because dropped is declared before lock.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(pending_);
}

bool THeadlessDispatcher::IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

void THeadlessDispatcher::CheckMainThread() const {
  if (!IsMainThread()) throw EThreadError("the hand-over queue is worked off by the main thread only");
}

void THeadlessDispatcher::Queue(std::function<void()> Method) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(Method));
  }
  changed_.notify_all();
}

void THeadlessDispatcher::Wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  changed_.notify_all();
}

bool THeadlessDispatcher::PendingTake(std::function<void()>& method) {
  if (pending_.empty()) return false;
  method = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

void THeadlessDispatcher::RunUntil(const std::function<bool()>& Done) {
  CheckMainThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    std::function<void()> method;
    if (PendingTake(method)) {
      // Each hand-over, and Done below, runs without the lock, so it may call Queue or Wake itself
      // without deadlock.
      lock.unlock();
      method();
      lock.lock();
      continue;
    }
    // A Wake() after this point is seen by the wait below even when it comes before it.
    const uint64_t seen = wakes_;
    lock.unlock();
    if (Done()) return;
    lock.lock();
    changed_.wait(lock, [&] { return !pending_.empty() || wakes_ != seen; });
  }
}

void THeadlessDispatcher::ProcessMessages() {
  CheckMainThread();
  std::unique_lock lock(mutex_);
  // The count is taken on entry, so hand-overs queued by the ones run here wait for the next call.
  for (size_t count = pending_.size(); count > 0; --count) {
    std::function<void()> method;
    if (!PendingTake(method)) return;
    lock.unlock();
    method();
    lock.lock();
  }
}

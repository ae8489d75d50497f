/*
 * Holds the one installed dispatcher in an atomic pointer and builds the blocking Synchronize on
 * each dispatcher's non-blocking Queue. The base class watches no descriptors.
 */
#include "common/MainThreadDispatcherClass.h"

#include <atomic>
#include <future>
#include <memory>

namespace {

std::atomic<TMainThreadDispatcher*> installedDispatcher{nullptr};

}  // namespace

TMainThreadDispatcher::~TMainThreadDispatcher() {
  TMainThreadDispatcher* self = this;
  // Clears the installed pointer only when it still points at this object, so destroying a
  // dispatcher that is not installed leaves the installed one in place.
  installedDispatcher.compare_exchange_strong(self, nullptr);
}

bool TMainThreadDispatcher::DescriptorWatch(int, std::function<void()>) { return false; }

void TMainThreadDispatcher::DescriptorUnwatch(int) {}

void TMainThreadDispatcher::Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  // The task keeps the caller's exception; a task dropped unrun breaks the promise instead of hanging.
  auto task = std::make_shared<std::packaged_task<void()>>(Method);
  std::future<void> done = task->get_future();
  Queue([task] { (*task)(); });
  try {
    done.get();
  } catch (const std::future_error&) {
    throw EThreadError("the main thread stopped before running a hand-over");
  }
}

void MainThreadDispatcherInstall(TMainThreadDispatcher* Dispatcher) { installedDispatcher = Dispatcher; }

TMainThreadDispatcher* MainThreadDispatcherGet() { return installedDispatcher; }

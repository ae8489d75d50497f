/*
 * Tests TThread together with a headless main-thread dispatcher. Synchronize and Queue hand work
 * to the main thread, exceptions move between threads, OnTerminate runs on the main thread,
 * priorities become nice values, and misuse raises EThreadError. LambdaThread runs a given
 * function as Execute and can report its destruction through an atomic flag. The Threads fixture
 * installs its dispatcher before each test, so workers' Synchronize and Queue calls land there.
 * WaitFor, called on the main thread, keeps serving them; the Synchronize test cannot finish
 * without this.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/HeadlessDispatcherClass.h"
#include "common/ThreadClass.h"

namespace {

class LambdaThread : public TThread {
 public:
  // When destroyed is given, the destructor sets it; with FreeOnTerminate this flag is the only
  // way the test can see the object go.
  explicit LambdaThread(std::function<void(LambdaThread&)> body, std::atomic<bool>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~LambdaThread() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

 protected:
  // The body receives the thread itself so that it can poll Terminated.
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
  std::atomic<bool>* destroyed_;
};

// gettid gives the calling thread's id, so this reads the nice value of that thread rather than of
// the whole process.
int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Each test installs its own headless loop on the test's (main) thread.
class Threads : public ::testing::Test {
 protected:
  // The install runs on the thread that runs the test, and the tests then treat that thread as the
  // main one.
  Threads() { MainThreadDispatcherInstall(&dispatcher_); }
  THeadlessDispatcher dispatcher_;
};

}  // namespace

TEST_F(Threads, SynchronizeRunsOnTheMainThreadOneAtATime) {
  const std::thread::id mainId = std::this_thread::get_id();
  int counter = 0;  // plain: only the main thread may touch it
  int wrongThread = 0;
  constexpr int kThreads = 4, kCalls = 300;
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each call reads counter, yields, then writes it back. If two calls ran at once an increment
    // would be lost, and the total would fall short of 4 * 300 = 1200.
    threads.push_back(std::make_unique<LambdaThread>([&](LambdaThread&) {
      for (int call = 0; call < kCalls; ++call) {
        TThread::Synchronize([&] {
          if (std::this_thread::get_id() != mainId) ++wrongThread;
          const int before = counter;
          std::this_thread::yield();
          counter = before + 1;
        });
      }
    }));
  }
  for (auto& thread : threads) thread->Start();
  // Waiting here must keep serving the workers' Synchronize calls; otherwise the workers would
  // block forever.
  for (auto& thread : threads) thread->WaitFor();
  EXPECT_EQ(counter, kThreads * kCalls);
  EXPECT_EQ(wrongThread, 0);

  // On the main thread itself it simply runs.
  TThread::Synchronize([&] { ++counter; });
  EXPECT_EQ(counter, kThreads * kCalls + 1);
}

TEST_F(Threads, ExceptionsTravelBackToTheirThread) {
  std::string seen;
  LambdaThread thread([&](LambdaThread&) {
    try {
      // An exception thrown inside the synchronized call is rethrown in the worker that called
      // Synchronize.
      TThread::Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      seen = e.what();
    }
    // An exception that leaves Execute ends the thread and is kept in FatalException; WaitFor does
    // not throw it.
    throw std::logic_error("Execute failed");
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(seen, "from the main thread");
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::logic_error);
}

TEST_F(Threads, FreeOnTerminateRunsTheHandlerOnTheMainThreadThenFreesItself) {
  std::atomic<bool> destroyed{false};
  bool handlerOnMain = false;
  bool sawFatal = false;
  // Allocated with new because the thread deletes itself after its handler has run.
  auto* thread = new LambdaThread([](LambdaThread&) { throw std::runtime_error("boom"); }, &destroyed);
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate([&](TThread* sender) {
    handlerOnMain = dispatcher_.IsMainThread();
    sawFatal = sender->FatalException() != nullptr;
    // The object is still alive while the handler runs; it is deleted afterwards.
    EXPECT_FALSE(destroyed);
  });
  // Waiting on a self-freeing thread is refused, even before it starts.
  EXPECT_THROW(thread->WaitFor(), EThreadError);
  thread->Start();
  // RunUntil drives the dispatcher until the handler has run. Deletion may come later, so the loop
  // below spins until the flag flips.
  dispatcher_.RunUntil([&] { return handlerOnMain; });
  while (!destroyed) std::this_thread::yield();
  EXPECT_TRUE(sawFatal);
}

TEST_F(Threads, HandlerExceptionsReachTheMainLoop) {
  LambdaThread thread([](LambdaThread&) {});
  thread.SetOnTerminate([](TThread*) { throw std::runtime_error("handler failed"); });
  thread.Start();
  // The main thread's loop while it waits is where the handler's exception comes out.
  EXPECT_THROW(thread.WaitFor(), std::runtime_error);
  // The handler's exception came out only once: the second wait returns normally and the thread
  // reports Finished.
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

TEST_F(Threads, QueueKeepsOrderAndDoesNotWait) {
  std::vector<int> order;
  std::atomic<bool> queued{false};
  LambdaThread thread([&](LambdaThread&) {
    // Queue returns without waiting, so all five calls finish before the main thread runs any of
    // them.
    for (int i = 0; i < 5; ++i) TThread::Queue([&order, i] { order.push_back(i); });
    queued = true;
  });
  thread.Start();
  thread.WaitFor();  // the worker never waited for the main thread
  EXPECT_TRUE(queued);
  // ProcessMessages runs the queued calls in the order they were queued.
  dispatcher_.ProcessMessages();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  bool refused = false;
  // Calling ProcessMessages from a thread other than the main one raises EThreadError.
  std::thread([&] {
    try {
      dispatcher_.ProcessMessages();
    } catch (const EThreadError&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST_F(Threads, PrioritiesBecomeNiceValues) {
  std::atomic<int> atStart{0}, afterChange{0};
  std::atomic<bool> started{false}, changed{false};
  const int base = OwnNice();
  LambdaThread thread([&](LambdaThread& self) {
    atStart = OwnNice();
    started = true;
    while (!changed && !self.Terminated()) std::this_thread::yield();
    afterChange = OwnNice();
  });
  // Set before Start, tpLowest gives the base nice value plus 10, capped at 19; from a base of 0
  // the thread starts at 10.
  thread.SetPriority(TThreadPriority::tpLowest);
  thread.Start();
  while (!started) std::this_thread::yield();
  // Changing the priority of a running thread takes effect in that thread; tpIdle maps to 19.
  thread.SetPriority(TThreadPriority::tpIdle);
  changed = true;
  thread.WaitFor();
  EXPECT_EQ(atStart, std::min(base + 10, 19));
  EXPECT_EQ(afterChange, 19);

  // Raising may be refused without rights; the thread runs all the same.
  std::atomic<bool> ran{false};
  LambdaThread urgent([&](LambdaThread&) { ran = true; });
  urgent.SetPriority(TThreadPriority::tpTimeCritical);
  urgent.Start();
  urgent.WaitFor();
  EXPECT_TRUE(ran);
}

TEST_F(Threads, MisuseIsRefused) {
  LambdaThread loop([](LambdaThread& self) {
    while (!self.Terminated()) std::this_thread::yield();
  });
  loop.Start();
  // A started thread cannot be started again or switched to FreeOnTerminate.
  EXPECT_THROW(loop.Start(), EThreadError);
  EXPECT_THROW(loop.SetFreeOnTerminate(true), EThreadError);
  loop.Terminate();
  loop.WaitFor();

  // With no dispatcher installed, Start refuses a thread that has an OnTerminate handler, but
  // accepts it once the handler is cleared.
  MainThreadDispatcherInstall(nullptr);
  LambdaThread orphan([](LambdaThread&) { TThread::Synchronize([] {}); });
  orphan.SetOnTerminate([](TThread*) {});
  EXPECT_THROW(orphan.Start(), EThreadError);
  orphan.SetOnTerminate(nullptr);
  orphan.Start();
  orphan.WaitFor();  // from the main thread without a dispatcher: a plain wait
  ASSERT_TRUE(orphan.FatalException());
  // Synchronize without a dispatcher throws EThreadError in the worker, and that exception ends up
  // as the thread's FatalException.
  EXPECT_THROW(std::rethrow_exception(orphan.FatalException()), EThreadError);
}

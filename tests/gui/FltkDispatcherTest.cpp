/*
 * Drives TFltkDispatcher from worker threads while the test thread runs its loop, with no display.
 * Synchronize runs a callable on the main thread, as the thread-id check shows. Queue hands a
 * callable over to the main thread. Wake makes RunUntil check its predicate again. DescriptorWatch
 * calls a handler on the main thread while a descriptor has data to read. The fixture installs the
 * dispatcher as the main-thread dispatcher for each test and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gui/FltkDispatcherClass.h"

// The loop runs without a display: hand-overs travel through the watched pipe alone.
class FltkDispatcher : public ::testing::Test {
 protected:
  // Installing in the constructor and removing in the destructor keeps the global pointer from
  // outliving dispatcher_ once a test ends.
  FltkDispatcher() { MainThreadDispatcherInstall(&dispatcher_); }
  ~FltkDispatcher() override { MainThreadDispatcherInstall(nullptr); }
  TFltkDispatcher dispatcher_;
};

TEST_F(FltkDispatcher, WorkersHandOverInOrderAndWaitForTheMainThread) {
  const std::thread::id mainId = std::this_thread::get_id();
  constexpr int kWorkers = 4, kCalls = 200;
  int counter = 0;  // touched on the main thread only
  int wrongThread = 0;
  std::vector<std::vector<int>> order(kWorkers);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      for (int call = 0; call < kCalls; ++call) {
        // Even calls go through Synchronize and odd calls through Queue. The per-worker order
        // check below therefore holds only if one thread's mixed calls run in the order they were
        // made.
        if (call % 2 == 0) {
          dispatcher_.Synchronize([&, worker, call] {
            if (std::this_thread::get_id() != mainId) ++wrongThread;
            ++counter;
            order[worker].push_back(call);
          });
        } else {
          dispatcher_.Queue([&, worker, call] {
            ++counter;
            order[worker].push_back(call);
          });
        }
      }
      // The count is raised before Wake, so the woken loop sees it when RunUntil checks its
      // predicate.
      ++finished;
      dispatcher_.Wake();
    });
  }
  // Once every worker has finished, the loop stops. ProcessMessages after the joins runs anything
  // still queued, so counter must reach 4 × 200 = 800.
  dispatcher_.RunUntil([&] { return finished == kWorkers; });
  for (auto& worker : workers) worker.join();
  dispatcher_.ProcessMessages();
  EXPECT_EQ(counter, kWorkers * kCalls);
  EXPECT_EQ(wrongThread, 0);
  for (const auto& calls : order) {
    ASSERT_EQ(calls.size(), static_cast<size_t>(kCalls));
    for (int call = 0; call < kCalls; ++call) EXPECT_EQ(calls[call], call);
  }
}

TEST_F(FltkDispatcher, AnExceptionOnTheMainThreadReachesTheWaitingWorker) {
  std::string seen;
  bool done = false;
  std::thread worker([&] {
    try {
      dispatcher_.Synchronize([] { throw std::runtime_error("refused on the main thread"); });
    } catch (const std::runtime_error& e) {
      seen = e.what();
    }
    // This is queued only after the exception is caught and stored, so RunUntil cannot end before
    // seen is set.
    dispatcher_.Queue([&] { done = true; });
  });
  dispatcher_.RunUntil([&] { return done; });
  worker.join();
  EXPECT_EQ(seen, "refused on the main thread");
}

TEST_F(FltkDispatcher, AWatchedDescriptorCallsItsHandlerOnTheMainThreadUntilUnwatched) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  ASSERT_TRUE(dispatcher_.DescriptorWatch(fds[0], [&] {
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    ++calls;
  }));
  // The handler reads one byte per call, so the two bytes need two calls before RunUntil returns.
  std::thread writer([&] { ASSERT_EQ(write(fds[1], "xy", 2), 2); });
  dispatcher_.RunUntil([&] { return calls == 2; });
  writer.join();
  dispatcher_.DescriptorUnwatch(fds[0]);
  // Nothing watches the pipe now, so this byte must not reach the handler. Running the loop until
  // a queued callable has run gives it the chance to, which the count of 2 then rules out.
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  bool later = false;
  dispatcher_.Queue([&] { later = true; });
  dispatcher_.RunUntil([&] { return later; });
  EXPECT_EQ(calls, 2);
  close(fds[0]);
  close(fds[1]);
}

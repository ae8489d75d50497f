/*
 * Tests TWorkerThread, which runs submitted jobs one at a time on its own thread, in the order
 * they were submitted. Submit returns tickets counting up from 1, and WaitFor blocks until that
 * ticket's job is done. Leaving the worker's scope still runs the jobs that are queued. A job's
 * exception is rethrown by the next WaitFor, once only.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/WorkerThreadClass.h"

namespace {

TEST(WorkerThread, RunsJobsInTheirOrderAndWaitsForATicket) {
  std::vector<int> order;
  std::atomic<bool> release{false};
  uint64_t last = 0;
  {
    TWorkerThread worker;
    // The first job holds the worker, so the later ones queue up behind it.
    const uint64_t first = worker.Submit([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      order.push_back(0);
    });
    EXPECT_EQ(first, 1u);
    // Tickets go up by one per Submit, so the fiftieth job gets 50.
    for (int i = 1; i < 50; ++i) last = worker.Submit([&order, i] { order.push_back(i); });
    EXPECT_EQ(last, 50u);
    release = true;
    worker.WaitFor(last);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // Jobs still queued when the worker goes are run first.
    for (int i = 50; i < 60; ++i) worker.Submit([&order, i] { order.push_back(i); });
  }
  EXPECT_EQ(order.size(), 60u);
}

TEST(WorkerThread, AJobsExceptionLeavesTheNextWaitOnce) {
  TWorkerThread worker;
  int ran = 0;
  worker.Submit([] { throw std::runtime_error("job failed"); });
  const uint64_t after = worker.Submit([&] { ++ran; });
  // The failed job's exception comes out of this wait even though the job waited for succeeded,
  // and that job still ran.
  EXPECT_THROW(worker.WaitFor(after), std::runtime_error);
  EXPECT_EQ(ran, 1);
  EXPECT_NO_THROW(worker.WaitFor(worker.Submit([&] { ++ran; })));
  EXPECT_EQ(ran, 2);
}

}  // namespace

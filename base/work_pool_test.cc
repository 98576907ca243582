#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace panelora {
namespace {

TEST(WorkPoolTest, RunPartsRunsEachPartOnceWithOrWithoutThreads) {
  for (std::size_t threads : {0, 3}) {
    WorkPool pool;
    pool.ensureThreads(threads);
    std::vector<std::atomic<int>> runs(50);
    pool.runParts(runs.size(), [&](std::size_t part) { ++runs[part]; });
    for (std::size_t part = 0; part < runs.size(); ++part) EXPECT_EQ(runs[part], 1) << threads << " " << part;
  }
}

// A started job runs once, on a pool thread or, when none has taken it, on
// the thread that waits for it.
TEST(WorkPoolTest, StartedJobsRunOnceAndWaitingNeedsNoFreeThread) {
  for (std::size_t threads : {0, 2}) {
    std::vector<std::atomic<int>> runs(20);
    {
      WorkPool pool;
      pool.ensureThreads(threads);
      std::vector<WorkPool::Task> tasks;
      for (std::atomic<int>& count : runs) tasks.push_back(pool.start([&count] { ++count; }));
      for (WorkPool::Task& task : tasks) task.wait();
    }  // the threads take what is still queued before they end
    for (std::size_t job = 0; job < runs.size(); ++job) EXPECT_EQ(runs[job], 1) << threads << " " << job;
  }
}

// A job that splits its work on its own pool must not wait for help that
// cannot come: here the pool's only thread is the one asking.
TEST(WorkPoolTest, RunPartsFromAJobOfTheSamePoolFinishes) {
  WorkPool pool;
  pool.ensureThreads(1);
  std::promise<int> total;
  pool.submit([&] {
    std::atomic<int> sum = 0;
    pool.runParts(10, [&](std::size_t part) { sum += static_cast<int>(part); });
    total.set_value(sum);
  });
  EXPECT_EQ(total.get_future().get(), 45);
}

TEST(WorkPoolTest, RunPartsThrowsWhatAPartThrewAfterAllParts) {
  WorkPool pool;
  pool.ensureThreads(2);
  std::atomic<int> runs = 0;
  EXPECT_THROW(pool.runParts(8,
                             [&](std::size_t part) {
                               ++runs;
                               if (part == 3) throw std::runtime_error("part 3");
                             }),
               std::runtime_error);
  EXPECT_EQ(runs, 8);
}

}  // namespace
}  // namespace panelora

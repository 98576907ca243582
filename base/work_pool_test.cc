#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace panelora {
namespace {

// Keeps the pool's only thread busy until released.
struct BlockedPool {
  WorkPool pool{1};
  std::promise<void> release;
  std::promise<void> blocking;
  WorkPool::Task blocker;

  BlockedPool() {
    std::shared_future<void> released = release.get_future().share();
    blocker = pool.start([this, released] {
      blocking.set_value();
      released.wait();
    });
    blocking.get_future().wait();
  }
  ~BlockedPool() { release.set_value(); }
};

TEST(WorkPoolTest, RunPartsRunsEachPartOnce) {
  for (std::size_t threads : {1, 3}) {
    WorkPool pool(threads);
    std::vector<std::atomic<int>> runs(50);
    pool.runParts(runs.size(), [&](std::size_t part) { ++runs[part]; });
    for (std::size_t part = 0; part < runs.size(); ++part) EXPECT_EQ(runs[part], 1) << threads << " " << part;
  }
}

// A started job runs once, on a pool thread or, when none has taken it, on
// the thread that waits for it.
TEST(WorkPoolTest, StartedJobsRunOnceAndWaitingNeedsNoFreeThread) {
  BlockedPool blocked;
  std::vector<std::atomic<int>> runs(5);
  std::vector<std::thread::id> ranOn(runs.size());
  std::vector<WorkPool::Task> tasks;
  for (std::size_t i = 0; i < runs.size(); ++i)
    tasks.push_back(blocked.pool.start([&, i] {
      ++runs[i];
      ranOn[i] = std::this_thread::get_id();
    }));
  for (WorkPool::Task& task : tasks) task.wait();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i], 1) << i;
    EXPECT_EQ(ranOn[i], std::this_thread::get_id()) << i;
    EXPECT_TRUE(tasks[i].finished());
  }
}

TEST(WorkPoolTest, ADroppedTaskNeverRunsAndAFinishedOneLetsGoOfItsJob) {
  auto captured = std::make_shared<int>(7);
  std::atomic<int> runs = 0;
  {
    BlockedPool blocked;
    WorkPool::Task dropped = blocked.pool.start([&runs, captured] { ++runs; });
    dropped.drop();
    EXPECT_TRUE(dropped.finished());
    EXPECT_EQ(captured.use_count(), 1) << "a dropped job is released";

    WorkPool::Task ran = blocked.pool.start([&runs, captured] { ++runs; });
    ran.wait();
    EXPECT_EQ(captured.use_count(), 1) << "a finished job is released while its Task lives";
  }
  EXPECT_EQ(runs, 1);
}

TEST(WorkPoolTest, DestroyingARunningTaskWaitsForIt) {
  WorkPool pool(1);
  std::promise<void> started;
  std::atomic<bool> finished = false;
  {
    WorkPool::Task task = pool.start([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
    started.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

// waitAll also waits for jobs that other jobs of the set start meanwhile.
TEST(WorkPoolTest, JobSetWaitsForJobsStartedWhileWaiting) {
  WorkPool pool(2);
  std::atomic<int> runs = 0;
  JobSet jobs(pool);
  jobs.start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jobs.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ++runs;
    });
    ++runs;
  });
  jobs.waitAll();
  EXPECT_EQ(runs, 2);
}

// A job that splits its work on its own pool must not wait for help that
// cannot come: here the pool's only thread is the one asking.
TEST(WorkPoolTest, RunPartsFromAJobOfTheSamePoolFinishes) {
  WorkPool pool(1);
  std::atomic<int> sum = 0;
  WorkPool::Task task =
      pool.start([&] { pool.runParts(10, [&](std::size_t part) { sum += static_cast<int>(part); }); });
  task.wait();
  EXPECT_EQ(sum, 45);
}

TEST(WorkPoolTest, RunPartsThrowsWhatAPartThrewAfterAllParts) {
  WorkPool pool(2);
  std::atomic<int> runs = 0;
  EXPECT_THROW(pool.runParts(8,
                             [&](std::size_t part) {
                               ++runs;
                               if (part == 3) throw std::runtime_error("part 3");
                             }),
               std::runtime_error);
  EXPECT_EQ(runs, 8);
}

// Later jobs finish first, yet results come in order; and with threads to
// spare, no more than `atOnce` jobs are ever begun and not taken.
TEST(OrderedJobsTest, ResultsComeInOrderWithAtMostAtOnceAhead) {
  WorkPool pool(8);
  constexpr std::size_t kCount = 12, kAtOnce = 3;
  std::atomic<std::size_t> begun = 0;
  OrderedJobs<std::size_t> jobs(pool, kCount, kAtOnce, [&](std::size_t index) {
    ++begun;
    std::this_thread::sleep_for(std::chrono::milliseconds(kCount - index));
    return index * index;
  });
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(jobs.take(), i * i);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // for a thread to begin a job started
    EXPECT_LE(begun, i + 1 + kAtOnce) << "after taking " << i;
  }
}

// A job's exception comes from the take of its turn; the owner then stops,
// and destroying the jobs drops those not started and waits for those
// running: none runs after, none began that did not end.
TEST(OrderedJobsTest, AFailureStopsTheRowAndLeavesNothingRunning) {
  WorkPool pool(2);
  constexpr std::size_t kCount = 20, kAtOnce = 2;
  std::vector<std::atomic<int>> began(kCount), ended(kCount);
  {
    OrderedJobs<int> jobs(pool, kCount, kAtOnce, [&](std::size_t index) {
      ++began[index];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++ended[index];
      if (index == 3) throw std::runtime_error("job 3");
      return static_cast<int>(index);
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(jobs.take(), i);
    try {
      jobs.take();
      ADD_FAILURE() << "job 3 threw";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "job 3");
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(began[i], ended[i]) << i;
    EXPECT_LE(began[i], 1) << i;
    if (i >= 4 + kAtOnce) {
      EXPECT_EQ(began[i], 0) << i << " started after the failure";
    }
  }
  EXPECT_EQ(began[3], 1);
}

TEST(WorkPoolDeathTest, AJobWaitingForItselfEndsTheProgram) {
  EXPECT_DEATH(
      {
        WorkPool pool(1);
        auto self = std::make_shared<WorkPool::Task>();
        std::promise<void> stored;
        std::shared_future<void> ready = stored.get_future().share();
        *self = pool.start([self, ready] {
          ready.wait();
          self->wait();
        });
        stored.set_value();
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "waited for itself");
}

}  // namespace
}  // namespace panelora

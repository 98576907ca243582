// WorkPool: the program's one way to run work on other threads.
//
// The program makes one pool (main owns it) and hands it to whatever runs
// work in parallel: the tools through their context, the drawing code (its
// Renderer) when it is made, which hands it on to what it draws, decodes and
// encodes. Tests make their own.
//
// Four forms, each with an owner that waits:
// - runParts: the caller runs parts of one piece of work together with the
//   pool's free threads and returns when every part has run.
// - Task (start): one job queued. Its owner waits for it (wait), or drops it
//   (destroying the Task: a job no thread has started is never run, one that
//   runs is waited for). Waiting for a job that no thread has started runs it
//   on the waiting thread, so a wait never depends on a free thread.
// - JobSet: jobs started for a longer-lived owner (an object, not a call),
//   which waits for all of them, those started meanwhile included, before it
//   changes what they work on and when it ends.
// - OrderedJobs: a row of jobs run a few at a time, whose results the owner
//   takes strictly in order (an export's screens, written one by one); when
//   it stops taking, the jobs not started are dropped and the others waited
//   for.
//
// A job runs once, must not throw (a throw ends the program), and is released
// (with what it captured) as soon as it has run. A job must not wait for the
// Task or JobSet it belongs to: Task and JobSet end the program when asked
// to, rather than wait forever.
//
// The pool's threads start when the first work comes, as many as the
// processors this process may use (processorCount), at most kMaxThreads, and
// live until the pool is destroyed.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"

namespace panelora {

// The number of processors this process may use: those its CPU affinity
// allows, fewer when a cgroup CPU quota allows less (at least 1).
std::size_t processorCount();

class WorkPool {
 public:
  static constexpr std::size_t kMaxThreads = 16;

  explicit WorkPool(std::size_t threads = processorCount());
  // Drops the queued jobs that no owner waits for, waits for those running,
  // then ends the threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The threads the pool runs work on (started or not).
  std::size_t size() const { return size_; }

  class Task {
   public:
    Task() = default;
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept;
    // Drops the job if no thread has started it, else waits for it.
    ~Task() { drop(); }

    // Returns once the job has run: on this thread if none had started it.
    void wait();
    // Drops the job if no thread has started it, else waits for it.
    void drop();
    // The job has run, or was dropped.
    bool finished() const;

   private:
    friend class WorkPool;
    friend class JobSet;
    struct State;
    std::shared_ptr<State> state_;
  };

  // Queues `job`; the returned Task is its owner.
  [[nodiscard]] Task start(std::function<void()> job);

  // Runs part(0) ... part(count - 1) and returns when all have run: on the
  // calling thread, and on as many of the pool's threads as are free to help.
  // The caller runs every part no thread has started, so it never waits for
  // queued work: safe to call from a job of the same pool. The first
  // exception a part throws is thrown here once all parts are done.
  void runParts(std::size_t count, const std::function<void(std::size_t)>& part);

 private:
  void submit(std::function<void()> job) EXCLUDES(mutex_);
  void startThreads() REQUIRES(mutex_);
  void work() EXCLUDES(mutex_);

  const std::size_t size_;
  Mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
};

// Jobs started on a pool for an owner that outlives the call that started
// them. Finished jobs are let go when the next one starts.
class JobSet {
 public:
  explicit JobSet(WorkPool& pool) : pool_(pool) {}
  // Waits for every job (see waitAll).
  ~JobSet() { waitAll(); }
  JobSet(const JobSet&) = delete;
  JobSet& operator=(const JobSet&) = delete;

  void start(std::function<void()> job) EXCLUDES(mutex_);
  // Returns once every job started before or during the wait has run,
  // running those no thread has started on this thread.
  void waitAll() EXCLUDES(mutex_);

 private:
  WorkPool& pool_;
  Mutex mutex_;
  std::vector<WorkPool::Task> tasks_ GUARDED_BY(mutex_);
};

// Jobs job(0) ... job(count - 1) run on a pool, at most `atOnce` of them
// started and not yet taken, their results taken strictly in order. The
// take() of job i starts the jobs before i + atOnce, waits for job i (running
// it on the calling thread if no thread has started it), starts job
// i + atOnce, and gives what job i returned, or throws what it threw. So the
// owner handles one result (writes a file, say) while the next ones are made,
// and never holds more than `atOnce` of them. An owner that stops taking (a
// failure, a cancellation) starts no more jobs: destroying the OrderedJobs
// drops those no thread has started and waits for those running, so what the
// jobs use must outlive it. Taken from one thread; the jobs run at once on
// several, so `job` must be safe to call so.
template <typename Result>
class OrderedJobs {
 public:
  OrderedJobs(WorkPool& pool, std::size_t count, std::size_t atOnce, std::function<Result(std::size_t)> job)
      : pool_(pool),
        atOnce_(std::max<std::size_t>(atOnce, 1)),
        job_(std::move(job)),
        results_(count),
        errors_(count),
        tasks_(count) {}
  // From the last started back: the jobs no thread has taken are dropped
  // before a wait for a running one gives a thread the time to take them.
  ~OrderedJobs() {
    for (auto task = tasks_.rbegin(); task != tasks_.rend(); ++task) task->drop();
  }
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // The result of the next job in order.
  // REQUIRES: fewer taken than count.
  Result take() {
    const std::size_t index = taken_++;
    startBefore(index + atOnce_);
    tasks_[index].wait();
    startBefore(index + 1 + atOnce_);
    if (errors_[index]) std::rethrow_exception(std::exchange(errors_[index], nullptr));
    Result result = std::move(*results_[index]);
    results_[index].reset();
    return result;
  }

 private:
  void startBefore(std::size_t end) {
    for (; started_ < std::min(end, tasks_.size()); ++started_) {
      tasks_[started_] = pool_.start([this, index = started_] {
        try {
          results_[index].emplace(job_(index));
        } catch (...) {
          errors_[index] = std::current_exception();
        }
      });
    }
  }

  WorkPool& pool_;
  const std::size_t atOnce_;
  const std::function<Result(std::size_t)> job_;
  std::vector<std::optional<Result>> results_;  // each written by its job, read once it has run
  std::vector<std::exception_ptr> errors_;
  std::vector<WorkPool::Task> tasks_;  // after what the jobs write into: destroyed first
  std::size_t started_ = 0;
  std::size_t taken_ = 0;
};

// runParts on `work`, or, without a pool, every part in turn on this thread.
inline void runParts(WorkPool* work, std::size_t count, const std::function<void(std::size_t)>& part) {
  if (work != nullptr) return work->runParts(count, part);
  for (std::size_t i = 0; i < count; ++i) part(i);
}

// How many parts to cut one piece of work into for runParts(work, ...): one
// per processor the pool uses, one without a pool.
inline std::size_t partWorkers(const WorkPool* work) { return work != nullptr ? work->size() : 1; }

// Where part `part` of `parts` nearly equal parts of [0, size) begins (part
// `parts` begins at `size`): for cutting rows or columns into runParts' parts.
inline int partStart(int size, std::size_t part, std::size_t parts) {
  return static_cast<int>(std::int64_t{size} * static_cast<std::int64_t>(part) /
                          static_cast<std::int64_t>(parts));
}

}  // namespace panelora

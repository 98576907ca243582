// WorkPool: long-lived worker threads that run queued jobs.
//
// The threads live as long as the pool, so per-thread state that is costly to
// build is built once per thread, not once per job. Jobs run in the order
// queued, each on whichever thread is free. A job must not throw; one that
// does ends the program.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace panelora {

class WorkPool {
 public:
  WorkPool() = default;
  // Waits for the queued jobs to run, then ends the threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Starts threads until there are at least `count` (at most kMaxThreads).
  void ensureThreads(std::size_t count);
  std::size_t threads();

  void submit(std::function<void()> job);

  // A job queued with start(). wait() returns once it has run, running it
  // on the waiting thread when no pool thread has started it yet, so that a
  // wait never depends on a free thread.
  class Task {
   public:
    void wait();

   private:
    friend class WorkPool;
    struct State;
    std::shared_ptr<State> state_;
  };
  // Queues `job`, which must not throw, and returns the means to wait for it.
  Task start(std::function<void()> job);

  // Runs part(0) ... part(count - 1) and returns when all have run: on the
  // calling thread, and on as many of the pool's threads as are free to help.
  // The caller runs every part no thread has started, so it never waits for
  // queued work: safe to call from a job of the same pool. The first
  // exception a part throws is thrown here once all parts are done.
  void runParts(std::size_t count, const std::function<void(std::size_t)>& part);

  static constexpr std::size_t kMaxThreads = 16;

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Where part `part` of `parts` nearly equal parts of [0, size) begins (part
// `parts` begins at `size`): for cutting rows or columns into runParts' parts.
inline int partStart(int size, std::size_t part, std::size_t parts) {
  return static_cast<int>(std::int64_t{size} * static_cast<std::int64_t>(part) /
                          static_cast<std::int64_t>(parts));
}

// The number of processors this program may run on (at least 1).
std::size_t processorCount();

// The process-wide pool, made on first use with no threads; callers ask for
// the threads they need with ensureThreads.
WorkPool& sharedWorkPool();

}  // namespace panelora

#include "base/work_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>

namespace panelora {

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkPool::ensureThreads(std::size_t count) {
  std::lock_guard lock(mutex_);
  count = std::min(count, kMaxThreads);
  while (threads_.size() < count) threads_.emplace_back([this] { work(); });
}

std::size_t WorkPool::threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

struct WorkPool::Task::State {
  std::function<void()> job;
  std::atomic<bool> started{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;

  // On the first caller only.
  void run() {
    if (started.exchange(true)) return;
    job();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_all();
  }
};

void WorkPool::Task::wait() {
  if (!state_) return;
  state_->run();
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [&] { return state_->done; });
}

WorkPool::Task WorkPool::start(std::function<void()> job) {
  Task task;
  task.state_ = std::make_shared<Task::State>();
  task.state_->job = std::move(job);
  submit([state = task.state_] { state->run(); });
  return task;
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void WorkPool::runParts(std::size_t count, const std::function<void(std::size_t)>& part) {
  if (count == 0) return;
  // Shared with the helper jobs, which may start after the call returned
  // (they then find no part left and touch nothing else).
  struct Progress {
    std::atomic<std::size_t> next = 0;
    std::size_t done = 0;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable finished;
  };
  auto progress = std::make_shared<Progress>();
  const std::size_t total = count;
  auto runSome = [progress, total, &part] {
    for (std::size_t i; (i = progress->next.fetch_add(1)) < total;) {
      std::exception_ptr error;
      try {
        part(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(progress->mutex);
      if (error && !progress->error) progress->error = error;
      if (++progress->done == total) progress->finished.notify_all();
    }
  };
  const std::size_t helpers = std::min(count - 1, threads());
  // A helper only reads `part` after claiming a part, which the caller is
  // still waiting for: the reference stays valid.
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      submit(runSome);
    } catch (const std::bad_alloc&) {
      break;  // fewer helpers; this thread runs what they would have
    }
  }
  runSome();
  std::unique_lock lock(progress->mutex);
  progress->finished.wait(lock, [&] { return progress->done == total; });
  if (progress->error) std::rethrow_exception(progress->error);
}

std::size_t processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

WorkPool& sharedWorkPool() {
  // Never destroyed: threads blocked in a job at exit must not be joined.
  static WorkPool* pool = new WorkPool;
  return *pool;
}

}  // namespace panelora

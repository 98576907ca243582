#include "base/work_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "base/platform.h"

#if PANELORA_LINUX_CALLS
#include <sched.h>
#endif

namespace panelora {

namespace {

[[noreturn]] void selfWait() {
  std::fputs("panelora-mcp: a job waited for itself\n", stderr);
  std::abort();
}

#if PANELORA_LINUX_CALLS
// The processors a cgroup CPU quota allows ("<quota> <period>" in cgroup v2's
// cpu.max, the two cfs files in v1), rounded up; 0 when there is no quota.
std::size_t cgroupProcessors() {
  double quota = -1, period = 0;
  if (std::FILE* file = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    char text[32] = {};
    if (std::fscanf(file, "%31s %lf", text, &period) == 2 && std::string_view(text) != "max")
      quota = std::atof(text);
    std::fclose(file);
  } else {
    if (std::FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
      if (std::fscanf(q, "%lf", &quota) != 1) quota = -1;
      std::fclose(q);
    }
    if (std::FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
      if (std::fscanf(p, "%lf", &period) != 1) period = 0;
      std::fclose(p);
    }
  }
  if (!(quota > 0) || !(period > 0)) return 0;
  return static_cast<std::size_t>(std::max(1.0, std::ceil(quota / period)));
}
#endif

}  // namespace

std::size_t processorCount() {
  std::size_t count = std::thread::hardware_concurrency();
#if PANELORA_LINUX_CALLS
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    count = static_cast<std::size_t>(CPU_COUNT(&allowed));
  if (const std::size_t quota = cgroupProcessors(); quota > 0) count = std::min(count, quota);
#endif
  return std::max<std::size_t>(1, count);
}

// ---------------------------------------------------------------------------
// Task

struct WorkPool::Task::State {
  enum class Phase { queued, running, finished };

  Mutex mutex;
  std::condition_variable_any done;
  std::function<void()> job GUARDED_BY(mutex);
  Phase phase GUARDED_BY(mutex) = Phase::queued;
  std::thread::id runner GUARDED_BY(mutex);

  // Runs the job if nobody has claimed it yet; releases it once it has run.
  void run() EXCLUDES(mutex) {
    std::function<void()> claimed;
    {
      MutexLock lock(mutex);
      if (phase != Phase::queued) return;
      phase = Phase::running;
      runner = std::this_thread::get_id();
      claimed = std::move(job);
      job = nullptr;
    }
    claimed();
    claimed = nullptr;  // what it captured goes now, not when the owner goes
    {
      MutexLock lock(mutex);
      phase = Phase::finished;
    }
    done.notify_all();
  }

  // Waits for a running job to finish.
  void awaitFinish() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (phase == Phase::running && runner == std::this_thread::get_id()) selfWait();
    while (phase != Phase::finished) done.wait(lock);
  }

  // Drops a job nobody has claimed; true if it did.
  bool dropQueued() EXCLUDES(mutex) {
    std::function<void()> dropped;
    MutexLock lock(mutex);
    if (phase != Phase::queued) return false;
    phase = Phase::finished;
    dropped = std::move(job);
    job = nullptr;
    return true;
  }

  bool isFinished() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    return phase == Phase::finished;
  }
};

WorkPool::Task& WorkPool::Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

void WorkPool::Task::wait() {
  if (!state_) return;
  state_->run();
  state_->awaitFinish();
}

void WorkPool::Task::drop() {
  if (!state_) return;
  if (!state_->dropQueued()) state_->awaitFinish();
  state_.reset();
}

bool WorkPool::Task::finished() const { return !state_ || state_->isFinished(); }

// ---------------------------------------------------------------------------
// WorkPool

WorkPool::WorkPool(std::size_t threads) : size_(std::clamp<std::size_t>(threads, 1, kMaxThreads)) {}

WorkPool::~WorkPool() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);  // owners that wait run their jobs themselves
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void WorkPool::startThreads() {
  try {
    while (threads_.size() < size_) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads: owners run what no thread takes.
  }
}

void WorkPool::submit(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    if (threads_.empty()) startThreads();
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

WorkPool::Task WorkPool::start(std::function<void()> job) {
  Task task;
  task.state_ = std::make_shared<Task::State>();
  {
    MutexLock lock(task.state_->mutex);
    task.state_->job = std::move(job);
  }
  try {
    submit([state = task.state_] { state->run(); });
  } catch (const std::bad_alloc&) {
    // Not queued: the owner's wait runs it.
  }
  return task;
}

void WorkPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(mutex_);
      while (!stopping_ && jobs_.empty()) ready_.wait(lock);
      if (stopping_) return;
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
    Mutex mutex;
    std::condition_variable_any finished;
    std::size_t done GUARDED_BY(mutex) = 0;
    std::exception_ptr error GUARDED_BY(mutex);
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
      bool last = false;
      {
        MutexLock lock(progress->mutex);
        if (error && !progress->error) progress->error = error;
        last = ++progress->done == total;
      }
      if (last) progress->finished.notify_all();
    }
  };
  // A helper only reads `part` after claiming a part, which the caller is
  // still waiting for: the reference stays valid.
  const std::size_t helpers = std::min(count - 1, size_);
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      submit(runSome);
    } catch (const std::bad_alloc&) {
      break;  // fewer helpers; this thread runs what they would have
    }
  }
  runSome();
  MutexLock lock(progress->mutex);
  while (progress->done != total) progress->finished.wait(lock);
  if (progress->error) std::rethrow_exception(progress->error);
}

// ---------------------------------------------------------------------------
// JobSet

void JobSet::start(std::function<void()> job) {
  WorkPool::Task task = pool_.start(std::move(job));
  MutexLock lock(mutex_);
  std::erase_if(tasks_, [](const WorkPool::Task& t) { return t.finished(); });
  tasks_.push_back(std::move(task));
}

void JobSet::waitAll() {
  for (;;) {
    WorkPool::Task task;
    {
      MutexLock lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
    }
    task.wait();
  }
}

}  // namespace panelora

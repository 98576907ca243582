// Clang's thread-safety analysis, and a mutex it understands.
//
// Members that a mutex guards say so with GUARDED_BY(mutex_); functions that
// must be called with a mutex held say REQUIRES(mutex_). Clang checks both at
// compile time with -Wthread-safety (the thread-sanitizer build turns its
// warnings into errors); other compilers ignore the attributes.
//
// The standard mutex is not annotated in every standard library, so the
// program's code locks a Mutex through a MutexLock, and waits on a
// std::condition_variable_any with the MutexLock itself.
#pragma once

#include <mutex>

#if defined(__clang__)
#define PANELORA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PANELORA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) PANELORA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY PANELORA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) PANELORA_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) PANELORA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) PANELORA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PANELORA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) PANELORA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PANELORA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) PANELORA_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PANELORA_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace panelora {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction, but for the stretches
// between release() and reacquire(). A condition variable
// (std::condition_variable_any) may unlock and relock it while waiting; the
// analysis then still counts the mutex as held, which it is whenever the
// waiting code runs.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while (to run something that must not hold
  // it), and takes it again; the analysis follows both.
  void release() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void reacquire() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

  // For std::condition_variable_any::wait.
  void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
  void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace panelora

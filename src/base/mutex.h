// A mutex and its scoped lock that clang's thread-safety analysis checks.
//
// The records a mutex guards are declared GUARDED_BY it, and a function that
// must be called with a mutex held, or without it, says so with REQUIRES or
// EXCLUDES. The clang build with -Wthread-safety (the `thread-safety` preset)
// then rejects a read of a guarded record without its mutex, a call that
// needs the mutex from a place that does not hold it, and a lock taken twice.
// Other compilers see plain mutexes. std::lock_guard carries no annotations,
// so every lock in Korvu is a MutexLock, and every wait on a condition a
// CondVar's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KORVU_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORVU_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KORVU_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KORVU_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KORVU_THREAD_ANNOTATION(guarded_by(x))
#define ACQUIRED_BEFORE(...) KORVU_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KORVU_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KORVU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KORVU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KORVU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) KORVU_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace korvu {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A condition variable whose waits the analysis checks: a wait must be
// called with `mutex` held, releases it while it waits and holds it again
// when it returns, as std::condition_variable does with its lock. A wait may
// end without a notification, so the caller tests its condition in a loop.
class CondVar {
 public:
  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    changed_.wait(held);
    held.release();
  }
  // The same until `deadline` at most; false once it has passed.
  bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    const bool in_time = changed_.wait_until(held, deadline) == std::cv_status::no_timeout;
    held.release();
    return in_time;
  }
  void NotifyAll() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace korvu

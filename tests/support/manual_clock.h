// A clock for in-process tests: time stands still until the code under test
// sleeps, and then moves forward by exactly the time asked for (or, when a
// test asks for it, also by a step at every reading, as though the work
// between two readings took that long). The wall clock can also run ahead of
// the monotonic one, as when an operator sets the system's time. It records
// every sleep and can run a callback at each one, which is where a test acts
// "during the second sheet" (a cancel, a refill).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace korvu::test {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start =
                           std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)))
      : now_(start) {}

  std::chrono::system_clock::time_point Now() override {
    std::lock_guard<std::mutex> guard(mutex_);
    Advance(step_);
    now_ += wall_jump_;
    return now_;
  }

  // The monotonic time moves with the wall clock's, from a start of its own.
  std::chrono::steady_clock::time_point Monotonic() override {
    std::lock_guard<std::mutex> guard(mutex_);
    Advance(step_);
    now_ += wall_jump_;
    return monotonic_;
  }

  // From now on every reading also sets the wall clock forward by `jump`, as
  // an operator sets the system's time; the monotonic time does not move.
  void AdvanceWallClockOnEveryRead(std::chrono::milliseconds jump) {
    std::lock_guard<std::mutex> guard(mutex_);
    wall_jump_ = jump;
  }

  // From now on every reading first moves the time forward by `step`.
  void AdvanceOnEveryRead(std::chrono::milliseconds step) {
    std::lock_guard<std::mutex> guard(mutex_);
    step_ = step;
  }

  void SleepFor(std::chrono::milliseconds duration) override {
    std::function<void(int)> callback;
    int index;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Advance(duration);
      sleeps_.push_back(duration);
      index = static_cast<int>(sleeps_.size());
      callback = on_sleep_;
    }
    if (callback) callback(index);
  }

  // Runs `callback(n)` at the n-th sleep (counting from 1), after the time moved.
  void OnSleep(std::function<void(int)> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    on_sleep_ = std::move(callback);
  }

  std::vector<std::chrono::milliseconds> Sleeps() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleeps_;
  }

 private:
  void Advance(std::chrono::milliseconds duration) {
    now_ += duration;
    monotonic_ += duration;
  }

  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point monotonic_{std::chrono::hours(1)};
  std::chrono::milliseconds step_{0};
  std::chrono::milliseconds wall_jump_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(int)> on_sleep_;
};

}  // namespace korvu::test

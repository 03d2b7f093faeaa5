// A clock for in-process tests: time stands still until the code under test
// sleeps, and then moves forward by exactly the time asked for (or, when a
// test asks for it, also by a step at every reading, as though the work
// between two readings took that long). It records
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
    now_ += step_;
    return now_;
  }

  // From now on every Now() first moves the time forward by `step`.
  void AdvanceOnEveryRead(std::chrono::milliseconds step) {
    std::lock_guard<std::mutex> guard(mutex_);
    step_ = step;
  }

  void SleepFor(std::chrono::milliseconds duration) override {
    std::function<void(int)> callback;
    int index;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += duration;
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
  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::milliseconds step_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(int)> on_sleep_;
};

}  // namespace korvu::test

/*
 * Reads wall and monotonic time and sleeps through the standard library, behind one process-wide
 * object that callers reach as a Clock reference.
 */
#include "base/clock.h"

#include <thread>

namespace korvu {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void SleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& SystemClock() {
  // Made on first use and never destroyed, so a thread still running during static destruction
  // keeps a valid clock.
  static RealClock* clock = new RealClock;
  return *clock;
}

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace korvu

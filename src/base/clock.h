// Where the server's time comes from: the local time that names an output
// file, and the whole seconds that pace printing and refills. The program uses
// SystemClock(); in-process tests pass a clock of their own, so no test sleeps.
// A thread entry chooses the clock once and hands it down to the work.
#pragma once

#include <chrono>
#include <ctime>

namespace korvu {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock. Lives for the whole process; never deleted.
Clock& SystemClock();

// The local calendar time of `when`, thread-safe.
std::tm LocalTime(std::chrono::system_clock::time_point when);

}  // namespace korvu

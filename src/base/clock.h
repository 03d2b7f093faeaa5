// Where the server's time comes from, and every wait of it: the wall clock's
// time that names an output file, the monotonic time that deadlines and
// give-ups are measured on (a wall clock set forward or back never shortens a
// sheet or hastens a give-up), and the sleeps that pace printing, refills and
// retries. The program uses SystemClock(); in-process tests pass a clock of
// their own, so no test sleeps. A thread entry chooses the clock once and
// hands it down to the work. Nothing else reads the time or sleeps.
#pragma once

#include <chrono>
#include <ctime>

namespace korvu {

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock's time.
  virtual std::chrono::system_clock::time_point Now() = 0;
  // The monotonic time, which only moves forward and at a steady rate.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock. Lives for the whole process; never deleted.
Clock& SystemClock();

// The local calendar time of `when`, thread-safe.
std::tm LocalTime(std::chrono::system_clock::time_point when);

}  // namespace korvu

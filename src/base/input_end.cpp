/*
 * Keeps the end of the input as one process-wide atomic tick count, which the first mark sets and
 * both queries compare with the clock passed in, without a lock.
 */
#include "base/input_end.h"

#include <algorithm>
#include <atomic>

#include "base/changes.h"

namespace korvu {

namespace {
// The monotonic time of the input's end, in its ticks; 0 before.
std::atomic<std::chrono::steady_clock::rep> input_end{0};
}  // namespace

void MarkInputEnd(Clock& clock) {
  std::chrono::steady_clock::rep unset = 0;
  // Succeeds only from 0, so a second mark leaves the first time in place.
  input_end.compare_exchange_strong(unset, clock.Monotonic().time_since_epoch().count());
  NotifyChange();
}

bool TimeToGiveUp(Clock& clock, std::chrono::steady_clock::time_point stuck_since) {
  using std::chrono::steady_clock;
  const steady_clock::rep ended = input_end.load();
  if (ended == 0) return false;
  // The later time counts: input ended at 100 s and work stuck since 130 s gives up at 190 s.
  const steady_clock::time_point since =
      std::max(stuck_since, steady_clock::time_point(steady_clock::duration(ended)));
  return clock.Monotonic() - since >= GiveUpAfter;
}

std::chrono::milliseconds TimeLeftToGiveUp(Clock& clock) {
  using std::chrono::steady_clock;
  const steady_clock::rep ended = input_end.load();
  if (ended == 0) return GiveUpAfter;
  const steady_clock::time_point deadline =
      steady_clock::time_point(steady_clock::duration(ended)) + GiveUpAfter;
  // Rounds up, so 0.4 ms left gives 1 ms, not zero.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Monotonic());
  return std::max(left, std::chrono::milliseconds::zero());
}

void detail::ResetInputEnd() { input_end.store(0); }

}  // namespace korvu

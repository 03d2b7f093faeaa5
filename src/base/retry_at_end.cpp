#include "base/retry_at_end.h"

#include <atomic>

#include "base/changes.h"
#include "base/input_end.h"

namespace korvu {

namespace {
// The retry asked for: how many times, what, what instead and how often;
// and, the console thread's own, how many asks it has served, when it tries
// next and since when the tries have failed.
std::atomic<unsigned> retries_asked{0};
std::atomic<bool (*)()> retry_work{nullptr};
std::atomic<void (*)()> retry_give_up{nullptr};
std::atomic<std::chrono::milliseconds::rep> retry_every{0};
unsigned retries_served = 0;
std::optional<std::chrono::steady_clock::time_point> next_retry;
std::optional<std::chrono::steady_clock::time_point> failing_since;
}  // namespace

void RetryAtEnd(bool (*retry)(), void (*give_up)(), std::chrono::milliseconds every) {
  retry_every.store(every.count());
  retry_give_up.store(give_up);
  retry_work.store(retry);
  retries_asked.fetch_add(1);
  NotifyChange();
}

std::optional<std::chrono::milliseconds> RunRetry(Clock& clock) {
  const unsigned asked = retries_asked.load();
  if (asked == retries_served) return std::nullopt;
  const std::chrono::steady_clock::time_point now = clock.Monotonic();
  if (!next_retry || now >= *next_retry) {
    const bool done = retry_work.load()();
    if (!done && !failing_since) failing_since = now;
    if (!done && TimeToGiveUp(clock, *failing_since)) {
      retry_give_up.load()();
    } else if (!done) {
      next_retry = now + std::chrono::milliseconds(retry_every.load());
      return std::chrono::milliseconds(retry_every.load());
    }
    retries_served = asked;
    next_retry.reset();
    failing_since.reset();
    return std::nullopt;
  }
  return std::chrono::ceil<std::chrono::milliseconds>(*next_retry - now);
}

void detail::ResetRetry() {
  retries_asked.store(0);
  retry_work.store(nullptr);
  retry_give_up.store(nullptr);
  retries_served = 0;
  next_retry.reset();
  failing_since.reset();
}

}  // namespace korvu

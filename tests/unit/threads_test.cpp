// The give-up rule and the retry at the end, on the manual clock: a minute
// of the clock passes in no time.
#include "base/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/input_end.h"
#include "base/retry_at_end.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(GiveUpTest, AMinuteAfterTheInputEndedAndAfterTheWorkLastWentOn) {
  struct Case {
    const char* name;
    seconds stuck_before_end;  // how long before the input's end the work stopped going on
    seconds after_end;         // how long after the input's end it is asked
    bool give_up;
  };
  const Case cases[] = {
      {"stuck long before, a minute after the end", seconds(300), seconds(60), true},
      {"stuck long before, just short of a minute after", seconds(300), seconds(59), false},
      {"stuck only after the end", -seconds(30), seconds(89), false},
      {"stuck after the end, a minute of it", -seconds(30), seconds(90), true},
  };
  for (const Case& c : cases) {
    test::ScopedWorkdir dir;
    test::ManualClock clock;
    clock.SleepFor(seconds(600));
    const auto end = clock.Monotonic();
    EXPECT_FALSE(TimeToGiveUp(clock, end - c.stuck_before_end)) << c.name << ": input not ended";
    MarkInputEnd(clock);
    clock.SleepFor(c.after_end);
    EXPECT_EQ(TimeToGiveUp(clock, end - c.stuck_before_end), c.give_up) << c.name;
  }
}

int tries = 0;
int give_ups = 0;
int succeed_at = 0;  // the try that succeeds; 0: none

bool Try() { return ++tries == succeed_at; }
void GiveUp() { ++give_ups; }

// Runs the retry as the console thread does at the end: a try when it is
// due, then a sleep until the next one. Returns the clock's time it took.
milliseconds RunRetries(test::ManualClock& clock) {
  const auto start = clock.Monotonic();
  while (const std::optional<milliseconds> next = RunRetry(clock)) clock.SleepFor(*next);
  return std::chrono::duration_cast<milliseconds>(clock.Monotonic() - start);
}

TEST(RetryAtEndTest, TriedEveryPauseUntilItWorksOrAMinuteHasPassed) {
  struct Case {
    const char* name;
    int succeed_at;
    int tries, give_ups;
    milliseconds took;
  };
  const Case cases[] = {
      {"works at the third try", 3, 3, 0, milliseconds(400)},
      {"never works: given up after a minute", 0, 301, 1, milliseconds(60000)},
  };
  for (const Case& c : cases) {
    test::ScopedWorkdir dir;
    test::ManualClock clock;
    tries = give_ups = 0;
    succeed_at = c.succeed_at;
    EXPECT_EQ(RunRetry(clock), std::nullopt) << c.name << ": nothing asked";
    RetryAtEnd(Try, GiveUp, milliseconds(200));
    MarkInputEnd(clock);
    EXPECT_EQ(RunRetries(clock), c.took) << c.name;
    EXPECT_EQ(tries, c.tries) << c.name;
    EXPECT_EQ(give_ups, c.give_ups) << c.name;
    EXPECT_EQ(RunRetry(clock), std::nullopt) << c.name << ": served";
  }
}

}  // namespace
}  // namespace korvu

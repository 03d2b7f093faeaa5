// The scheduler: its shift of the queue, and its loop on the manual clock,
// where a hand-over that cannot be written is retried every 200 ms and given
// up a minute after the input's end in no time at all.
#include "print/scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/input_end.h"
#include "base/threads.h"
#include "base/work.h"
#include "state/state.h"
#include "support/korvu_process.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

TEST(ShiftQueueTest, EndedJobLeavesAndTheRestMoveDownWhole) {
  test::ScopedWorkdir dir;
  MutexLock guard(lock);
  const std::string long_name(200, 'n');
  Queue[0] = {"al", 1, 10, 1, 10, "a"};
  Queue[1] = {"bob " + long_name, 2, 20, 0, 0, "b " + long_name};
  Queue[2] = {"carol", 3, 30, 0, 0, "c.txt"};
  Queue[1].number = 8;  // as the admission numbered them
  Queue[2].number = 9;
  end = 3;
  top = 1;  // raised by the engine as the job ended
  ShiftQueue();
  EXPECT_EQ(top, 0);
  EXPECT_EQ(end, 2);
  EXPECT_EQ(Queue[0].user, "bob " + long_name);
  EXPECT_EQ(Queue[0].fileName, "b " + long_name);
  EXPECT_EQ(Queue[0].pages, 2);
  EXPECT_EQ(Queue[0].ink, 20);
  EXPECT_EQ(Queue[0].printedPages, 0);
  EXPECT_EQ(Queue[0].usedInk, 0);
  EXPECT_EQ(Queue[0].number, 8) << "a job keeps its number for its record";
  EXPECT_EQ(Queue[1].user, "carol");
  EXPECT_EQ(Queue[1].number, 9);
  EXPECT_EQ(Queue[2].user, "") << "a vacated slot holds no texts";
  EXPECT_EQ(Queue[2].fileName, "");

  top = 1;
  ShiftQueue();
  EXPECT_EQ(Queue[0].user, "carol");
  top = 1;
  ShiftQueue();
  EXPECT_EQ(end, 0);
  EXPECT_EQ(Queue[0].user, "") << "the last job's texts are released";
}

// One job of one line queued for alice, counted as the admission counts it,
// with its hand-over blocked: "ProcessExchange.txt" is a directory.
void QueueBlockedJob() {
  ASSERT_EQ(mkdir("Print", 0755), 0);
  ASSERT_EQ(mkdir("ProcessExchange.txt", 0755), 0);
  test::WriteFile("a.txt", "ab\n");
  test::WriteFile("paper.txt", "100");
  test::WriteFile("ink.txt", "3000");
  now_display.paper.store(100);
  now_display.ink.store(3000);
  MutexLock guard(lock);
  Queue[0] = PrintJob{"alice", 1, 2, 0, 0, "a.txt"};
  end = 1;
  BeginWork();
}

int Queued() {
  MutexLock guard(lock);
  return end;
}

// Runs the scheduler's loop on `clock` until the queue is empty and nothing
// prints, then stops it and joins every thread; returns the console's text.
std::string RunUntilQueueEmpty(Clock& clock) {
  ::testing::internal::CaptureStdout();
  std::thread scheduler([&clock] { RunScheduler(clock); });
  const bool emptied =
      test::WaitFor([] { return Queued() == 0 && status.printState.load() == PrintIdle; });
  RequestStop();
  scheduler.join();
  JoinThreads();
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(emptied) << console;
  return console;
}

TEST(SchedulerTest, HandOverThatCannotBeWrittenIsRetriedUntilItCanBe) {
  test::ScopedWorkdir dir;
  QueueBlockedJob();
  test::ManualClock clock;
  clock.OnSleep([](int n) {
    if (n == 3) {
      EXPECT_EQ(rmdir("ProcessExchange.txt"), 0);
    }
  });
  const std::string console = RunUntilQueueEmpty(clock);
  EXPECT_TRUE(console.ends_with(",end - 1\nQueue change\n")) << console;
  EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>(3, RetryPause));
  EXPECT_EQ(test::ReadFile("ProcessExchange.txt"), "a.txt\n");
  EXPECT_EQ(test::ReadFile("DisplayContent.txt"),
            "2998\n99\n0\n0\nwaiting\nProcessExchange.txt is unknown.");
  EXPECT_EQ(test::ListDir("Print").size(), 1u);
  EXPECT_FALSE(WorkDropped());
}

TEST(SchedulerTest, HandOverStillBlockedAMinuteAfterTheInputEndedIsGivenUp) {
  test::ScopedWorkdir dir;
  QueueBlockedJob();
  test::ManualClock clock;
  MarkInputEnd(clock);
  const std::string console = RunUntilQueueEmpty(clock);
  EXPECT_TRUE(console.ends_with(",end - 1\nJob dropped: alice a.txt\n")) << console;
  EXPECT_EQ(clock.Sleeps().size(), 300u) << "every 200 ms for a minute";
  EXPECT_TRUE(WorkDropped());
  EXPECT_EQ(test::ReadFile("DisplayContent.txt"),
            "3000\n100\n0\n0\nwaiting\nProcessExchange.txt is unknown.");
  EXPECT_EQ(test::ListDir("Print"), std::vector<std::string>{});
}

// A supply file that an ended job could not write is tried every 200 ms
// while the queue rests, and written as soon as it can be.
TEST(SchedulerTest, SupplyFileLeftUnsavedIsWrittenWhileTheQueueRests) {
  test::ScopedWorkdir dir;
  ASSERT_EQ(mkdir("paper.txt", 0755), 0);
  now_display.paper.store(99);
  ASSERT_FALSE(WriteSupply(Supply::Paper));
  test::ManualClock clock;
  clock.OnSleep([](int n) {
    if (n == 3) {
      EXPECT_EQ(rmdir("paper.txt"), 0);
    }
  });
  ::testing::internal::CaptureStdout();
  std::thread scheduler([&clock] { RunScheduler(clock); });
  EXPECT_TRUE(test::WaitFor([] { return test::ReadFile("paper.txt") == "99"; }));
  RequestStop();
  scheduler.join();
  static_cast<void>(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>(3, SupplyRetryPause));
  EXPECT_FALSE(SupplyUnsaved(Supply::Paper));
}

}  // namespace
}  // namespace korvu

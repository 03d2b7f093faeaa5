// The seconds of printing that korvu-measure states are the time the print
// engine takes: a job printed on the manual clock moves it by exactly
// PrintSeconds of its lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "base/files.h"
#include "print/engine.h"
#include "print/print.h"
#include "reading/measure_file.h"
#include "rules/measure.h"
#include "state/state.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::Lines;
using test::ManualClock;
using test::ScopedWorkdir;
using test::WriteFile;

TEST(PrintSecondsTest, AreTheEngineTimeForAJob) {
  struct Case {
    int lines;
    int seconds;
  } cases[] = {{0, 0}, {1, 0}, {9, 0}, {10, 1}, {11, 1}, {20, 2}, {25, 2}, {30, 3}};
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ASSERT_EQ(mkdir("Print", 0755), 0);
    WriteFile("job.txt", Lines(c.lines, "ab"));
    const Measurement measured = MeasureFile(OpenSubmittedFile("job.txt").get());
    {
      MutexLock guard(lock);
      Queue[0] = PrintJob{"alice", measured.pages, measured.ink, 0, 0, "job.txt"};
      end = 1;
    }
    WriteFile("ProcessExchange.txt", "job.txt\n");
    WriteFile("paper.txt", "100");
    WriteFile("ink.txt", "3000");
    now_display.paper.store(100);
    now_display.ink.store(3000);
    status.printState.store(PrintRunning);
    ManualClock clock;
    const auto start = clock.Now();
    PrintHeadJob(clock);
    EXPECT_EQ(clock.Now() - start, std::chrono::seconds(c.seconds)) << c.lines << " lines";
    EXPECT_EQ(PrintSeconds(measured.lines), c.seconds) << c.lines << " lines";
  }
}

}  // namespace
}  // namespace korvu

// The times that the status record and the job log hold come from the clock
// of the work that wrote them, so that a manual clock pins every one: the
// admission's, the print engine's, a refill's and the scheduler's give-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "print/admission.h"
#include "print/engine.h"
#include "print/scheduler.h"
#include "rules/job_log_format.h"
#include "rules/status_format.h"
#include "state/state.h"
#include "supplies/supplies.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

// 2001-09-09 01:46:40 UTC: far from any real time the test runs at.
const WallTime Start{std::chrono::seconds(1000000000)};

StatusRecord Status() {
  std::string problem;
  const std::optional<StatusRecord> record = ParseStatus(ReadFile("status.json"), problem);
  EXPECT_TRUE(record.has_value()) << problem;
  return record.value_or(StatusRecord{});
}

// The last record of the job log.
LogRecord LastLogged() {
  std::istringstream log(ReadFile("jobs.log"));
  std::string line, last;
  while (std::getline(log, line)) last = line;
  std::string problem;
  const std::optional<LogRecord> record = ParseLogLine(last, problem);
  EXPECT_TRUE(record.has_value()) << problem << ": " << last;
  return record.value_or(LogRecord{});
}

void Supplies(int paper, int ink) {
  WriteFile("paper.txt", std::to_string(paper));
  WriteFile("ink.txt", std::to_string(ink));
  now_display.paper.store(paper);
  now_display.ink.store(ink);
}

TEST(RecordTimesTest, AdmissionTimesTheAcceptanceAndTheRefusal) {
  ScopedWorkdir dir;
  ManualClock clock(Start);
  tid.store(7);  // the scheduler counts as started
  Supplies(1, 100);
  status.preprocessBusy.store(1);
  CheckPrintData(clock, PrintJob{"alice", 1, 3, 0, 0, "a.txt"});
  {
    MutexLock guard(lock);
    ASSERT_EQ(end, 1);
    EXPECT_EQ(Queue[0].accepted, Start);
  }
  status.preprocessBusy.store(1);
  CheckPrintData(clock, PrintJob{"bob", 1, 3, 0, 0, "b.txt"});  // paper low
  const std::optional<StatusRefusal> refusal = Status().refusal;
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->user, "bob");
  EXPECT_EQ(refusal->time, Start);
}

TEST(RecordTimesTest, EngineWritesItsRecordsAtItsClocksTime) {
  ScopedWorkdir dir;
  ManualClock clock(Start);
  ASSERT_EQ(mkdir("Print", 0755), 0);
  WriteFile("a.txt", "abc\n");
  Supplies(100, 3000);
  {
    MutexLock guard(lock);
    Queue[0] = PrintJob{"alice", 1, 3, 0, 0, "a.txt"};
    Queue[0].accepted = Start - 5s;
    end = 1;
  }
  WriteFile("ProcessExchange.txt", "a.txt\n");
  status.printState.store(PrintRunning);
  PrintHeadJob(clock);
  EXPECT_EQ(Status().time, Start);
  const LogRecord logged = LastLogged();
  EXPECT_EQ(logged.time, Start);
  const auto* job = std::get_if<LoggedJob>(&logged.what);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->accepted, Start - 5s);
  EXPECT_EQ(job->started, Start);
  EXPECT_EQ(job->ended, Start);
}

TEST(RecordTimesTest, RefillWritesItsRecordsAtItsClocksTime) {
  ScopedWorkdir dir;
  ManualClock clock(Start);
  Supplies(80, 3000);
  Recharge(clock, Supply::Paper, 20);  // two steps, a second each
  EXPECT_EQ(Status().time, Start + 2s);
  const LogRecord logged = LastLogged();
  EXPECT_EQ(logged.time, Start + 2s);
  EXPECT_NE(std::get_if<LoggedRefill>(&logged.what), nullptr);
}

TEST(RecordTimesTest, DroppedJobsAreRecordedAtTheSchedulersClocksTime) {
  ScopedWorkdir dir;
  ManualClock clock(Start);
  {
    MutexLock guard(lock);
    Queue[0] = PrintJob{"alice", 1, 3, 0, 0, "a.txt"};
    end = 1;
  }
  DropQueuedJobs(clock);
  EXPECT_EQ(Status().time, Start);
  const LogRecord logged = LastLogged();
  EXPECT_EQ(logged.time, Start);
  const auto* job = std::get_if<LoggedJob>(&logged.what);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->outcome, JobOutcome::Interrupted);
}

}  // namespace
}  // namespace korvu

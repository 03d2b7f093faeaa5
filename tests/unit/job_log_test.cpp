// The job log's writes: a job's record made from the queue's entry, and a
// record that cannot be written (here the log is a directory) kept and
// written, in order, before the next one or at the end.
#include "state/job_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>

#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// 2026-12-22 14:01:02 UTC.
const system_clock::time_point At(std::chrono::seconds(1797948062));

TEST(JobLogTest, AJobsRecordIsWhatTheQueueHeldAtItsEnd) {
  PrintJob job;
  job.user = "bob smith";
  job.pages = 3;
  job.ink = 70;
  job.printedPages = 2;
  job.usedInk = 41;
  job.fileName = "my report.txt";
  job.accepted = At;
  job.number = 7;
  job.started = At + std::chrono::seconds(1);
  job.output = "./Print/20261222140103.txt";
  job.linesPrinted = 13;
  job.resumes = JobRef{"2026-12-22T13:00:00Z/4700", 2};
  const LoggedJob logged = LoggedOf(job, JobOutcome::Canceled, At + std::chrono::seconds(3));
  EXPECT_EQ(json::parse(LogLine(LogRecord{At, "2026-12-22T14:00:00Z/4711", logged})),
            json::parse(R"({"kind": "job", "time": "2026-12-22T14:01:02Z",
                "run": "2026-12-22T14:00:00Z/4711", "job": 7, "user": "bob smith",
                "file": "my report.txt", "accepted": "2026-12-22T14:01:02Z",
                "started": "2026-12-22T14:01:03Z", "ended": "2026-12-22T14:01:05Z",
                "sheets": 3, "ink": 70, "sheets_used": 2, "ink_used": 41, "lines_printed": 13,
                "output": "./Print/20261222140103.txt", "outcome": "canceled",
                "resumes": {"run": "2026-12-22T13:00:00Z/4700", "job": 2}})"));

  // A job that never started has no start, end or printout.
  const LoggedJob queued = LoggedOf(PrintJob{}, JobOutcome::Interrupted, std::nullopt);
  const json line = json::parse(LogLine(LogRecord{At, "r", queued}));
  EXPECT_EQ(line["accepted"], nullptr);
  EXPECT_EQ(line["started"], nullptr);
  EXPECT_EQ(line["ended"], nullptr);
  EXPECT_EQ(line["output"], nullptr);
}

TEST(JobLogTest, ARecordThatCannotBeWrittenIsKeptAndWrittenFirst) {
  test::ScopedWorkdir dir;
  ForgetKeptRecords();
  ASSERT_EQ(mkdir("jobs.log", 0755), 0);
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"start\"}\n"));
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"refill\"}\n"));
  ASSERT_EQ(rmdir("jobs.log"), 0);
  EXPECT_TRUE(AppendToJobLog("{\"kind\": \"job\"}\n"));
  EXPECT_EQ(test::ReadFile("jobs.log"),
            "{\"kind\": \"start\"}\n{\"kind\": \"refill\"}\n{\"kind\": \"job\"}\n");

  // At the end: tried every 200 ms until it can be written, or given up.
  ASSERT_EQ(unlink("jobs.log"), 0);
  ASSERT_EQ(mkdir("jobs.log", 0755), 0);
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"stop\"}\n"));
  test::ManualClock clock;
  clock.OnSleep([](int n) {
    if (n == 3) {
      EXPECT_EQ(rmdir("jobs.log"), 0);
    }
  });
  EXPECT_EQ(SaveKeptRecords(clock, std::chrono::seconds(60), [] { return false; }), 0u);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
  EXPECT_EQ(test::ReadFile("jobs.log"), "{\"kind\": \"stop\"}\n");
}

// A record kept while the disk was full is written as soon as a status
// record can be replaced, not with the next record only: a start written on
// a full disk then reaches the log before a kill could lose it.
TEST(JobLogTest, AKeptRecordIsWrittenOnceTheStatusRecordIsReplaced) {
  test::ScopedWorkdir dir;
  ForgetKeptRecords();
  ASSERT_EQ(mkdir("jobs.log", 0755), 0);
  EXPECT_FALSE(AppendToJobLog("{\"kind\": \"start\"}\n"));
  ASSERT_EQ(rmdir("jobs.log"), 0);
  test::ManualClock clock;
  Display(clock);
  EXPECT_EQ(test::ReadFile("jobs.log"), "{\"kind\": \"start\"}\n");
}

// A record that the file system takes only part of (here the log may not
// grow past a size, as a full disk stops it at a block's end) is taken back:
// its retry stands on a line of its own. So does the next record after a
// fragment that an earlier run left at the log's end.
TEST(JobLogTest, ARecordCutPartWayIsNeverGluedToTheNext) {
  struct Case {
    const char* name;
    std::string before;  // the log before the records
    rlim_t room;         // bytes the log may hold while the first record is written
  } cases[] = {
      {"cut after 5 bytes", "{\"kind\": \"start\"}\n", 19 + 5},
      {"a fragment left before", "{\"kind\": \"st", RLIM_INFINITY},
  };
  const sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const Case& c : cases) {
    test::ScopedWorkdir dir;
    ForgetKeptRecords();
    test::WriteFile("jobs.log", c.before);
    rlimit small = limit;
    small.rlim_cur = std::min(c.room, limit.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = AppendToJobLog("{\"kind\": \"job\"}\n");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(written, c.room == RLIM_INFINITY) << c.name;
    if (!written) {
      EXPECT_EQ(test::ReadFile("jobs.log"), c.before) << c.name << ": the cut is taken back";
    }
    EXPECT_TRUE(AppendToJobLog("{\"kind\": \"stop\"}\n")) << c.name;
    const std::string after = c.before.ends_with('\n') ? c.before : c.before + "\n";
    EXPECT_EQ(test::ReadFile("jobs.log"), after + "{\"kind\": \"job\"}\n{\"kind\": \"stop\"}\n")
        << c.name;
  }
  std::signal(SIGXFSZ, previous);
}

}  // namespace
}  // namespace korvu

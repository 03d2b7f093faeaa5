// The records a start-up writes for a run that a kill ended: from the status
// record the run left, the supply files as they are and the job log, one
// table of cases. What the files gained or lost since the record is charged
// to the work under way, so that the run's accounts are exact; a record the
// run still wrote is not written twice.
#include "state/unended_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rules/status_format.h"
#include "state/job_log.h"
#include "support/workdir.h"

namespace korvu {
namespace {

// 2026-12-22 14:01:02 UTC.
const WallTime At{std::chrono::seconds(1797948062)};
// The time handed to the start-up, 25 seconds after the status record that Left() makes.
const WallTime Later = At + std::chrono::seconds(30);
// Ties the status record to the lines of the log. Records written for the killed run must carry
// this id, not that of the run that writes them; LogAfter checks it.
constexpr char KilledRun[] = "2026-12-22T14:00:00Z/4711";

// The job under way: one of its 3 sheets and 40 of its 90 units are already used. These figures
// are the base to which the files' later losses are added.
StatusJob Printing() {
  StatusJob job;
  job.number = 4;
  job.user = "bob";
  job.file = "report.txt";
  job.sheets = 3;
  job.ink = 90;
  job.sheets_used = 1;
  job.ink_used = 40;
  job.accepted = At;
  job.started = At;
  job.output = "./Print/20261222140102.txt";
  return job;
}

// Has no start time and nothing used. It gets a share of the losses only in the case where the job
// before it already has its record in the log.
StatusJob Queued() {
  StatusJob job;
  job.slot = 1;
  job.number = 5;
  job.user = "al";
  job.file = "a.txt";
  job.sheets = 1;
  job.ink = 4;
  job.accepted = At;
  return job;
}

// The record of a run killed while `queue` and `refill` were under way, with
// 90 sheets and 2000 units on hand.
StatusRecord Left(std::vector<StatusJob> queue, std::optional<StatusRefill> refill = {}) {
  StatusRecord record;
  record.pid = 4711;
  record.run = KilledRun;
  record.started = At;
  record.time = At + std::chrono::seconds(5);
  record.state_text = "printing";
  record.paper = 90;
  record.ink = 2000;
  record.queue = std::move(queue);
  record.refill = refill;
  record.jobs_numbered = 5;
  record.refills_numbered = 3;
  return record;
}

LogRecord Written(LoggedJob job) { return LogRecord{At, KilledRun, std::move(job)}; }
LogRecord Written(LoggedRefill refill) { return LogRecord{At, KilledRun, refill}; }

LoggedJob Ended(int number, int sheets_used, int ink_used) {
  LoggedJob job;
  job.number = number;
  job.user = "al";
  job.file = "a.txt";
  job.accepted = job.started = job.ended = At;
  job.sheets = job.sheets_used = sheets_used;
  job.ink = job.ink_used = ink_used;
  return job;
}

// What a record's line says, shortly: its kind, number and figures.
std::string Short(const LogRecord& record) {
  if (const auto* job = std::get_if<LoggedJob>(&record.what)) {
    return "job " + std::to_string(job->number) + " " + OutcomeName(job->outcome) + " " +
           std::to_string(job->sheets_used) + "/" + std::to_string(job->ink_used);
  }
  if (const auto* refill = std::get_if<LoggedRefill>(&record.what)) {
    return "refill " + std::to_string(refill->number) + " " + SupplyName(refill->supply) + " " +
           std::to_string(refill->added) + (refill->done ? " done" : " interrupted");
  }
  if (const auto* stop = std::get_if<LoggedStop>(&record.what)) {
    return "stop " + stop->how + " " + std::to_string(stop->paper) + "/" +
           std::to_string(stop->ink);
  }
  if (const auto* lost = std::get_if<LoggedUnaccounted>(&record.what)) {
    return "unaccounted " + std::to_string(lost->paper) + "/" + std::to_string(lost->ink) +
           " explained " + std::to_string(lost->paper_explained) + "/" +
           std::to_string(lost->ink_explained);
  }
  return "start";
}

// Gives the lines after the first skip ones, in the order of the file, so that a test sees only
// what the start-up appended.
std::vector<std::string> LogAfter(size_t skip) {
  std::vector<std::string> lines;
  std::istringstream log(test::ReadFile("jobs.log"));
  for (std::string line; std::getline(log, line);) {
    // Skipped lines are not parsed, so a test may put text there that is no record.
    if (skip > 0) {
      --skip;
      continue;
    }
    std::string problem;
    const auto record = ParseLogLine(line, problem);
    // A line that does not parse stays in the result with its problem, so the comparison fails and
    // shows why instead of passing over it.
    lines.push_back(record ? Short(*record) : "malformed: " + problem);
    if (record) {
      EXPECT_EQ(record->run, KilledRun) << line;
    }
  }
  return lines;
}

// Whether a rotation moved the log to jobs.log.1 between the kill and the
// start.
enum class Rotated { No, Yes };

// Starts up in a fresh directory whose killed run left `status` (a directory
// of that name when none), a log of its start at `start_paper` and
// `start_ink` and then `written`, and the supply files at `paper` and `ink`;
// returns what the start-up wrote.
std::vector<std::string> Settled(const std::optional<std::string>& status,
                                 const std::vector<LogRecord>& written, int paper, int ink,
                                 int start_paper = 100, int start_ink = 2000,
                                 Rotated rotated = Rotated::No) {
  test::ScopedWorkdir dir;
  ForgetKeptRecords();
  {
    MutexLock guard(lock);
    run_records = RunRecords{};
    run_records.run = "not this run";
  }
  if (status) {
    test::WriteFile("status.json", *status);
  } else {
    EXPECT_EQ(mkdir("status.json", 0755), 0);
  }
  std::string log =
      LogLine(LogRecord{At, KilledRun, LoggedStart{4711, "0.2.0", start_paper, start_ink}});
  for (const LogRecord& record : written) log += LogLine(record);
  test::WriteFile("jobs.log", log);
  if (rotated == Rotated::Yes) {
    EXPECT_EQ(rename("jobs.log", "jobs.log.1"), 0);
    RecordUnendedRun(paper, ink, Later);
    return LogAfter(0);
  }
  RecordUnendedRun(paper, ink, Later);
  return LogAfter(1 + written.size());
}

// The lines a job printed go with its ink: the one line charged after the
// last record counts, so that a resumed job goes on after it.
TEST(UnendedRunTest, TheLineChargedAfterTheLastRecordIsCounted) {
  StatusJob printing = Printing();
  printing.lines_printed = 13;
  test::ScopedWorkdir dir;
  ForgetKeptRecords();
  {
    MutexLock guard(lock);
    run_records = RunRecords{};
    run_records.run = "not this run";
  }
  test::WriteFile("status.json", StatusText(Left({printing})));
  test::WriteFile("jobs.log",
                  LogLine(LogRecord{At, KilledRun, LoggedStart{4711, "0.2.0", 100, 2000}}));
  RecordUnendedRun(90, 1997, Later);
  std::istringstream log(test::ReadFile("jobs.log"));
  std::string line;
  std::getline(log, line);
  std::getline(log, line);
  std::string problem;
  const std::optional<LogRecord> record = ParseLogLine(line, problem);
  ASSERT_TRUE(record) << problem;
  const auto* job = std::get_if<LoggedJob>(&record->what);
  ASSERT_NE(job, nullptr) << line;
  EXPECT_EQ(job->ink_used, 43);
  EXPECT_EQ(job->lines_printed, 14);
}

TEST(UnendedRunTest, TheWorkUnderWayGetsExactlyWhatTheFilesLost) {
  struct Case {
    const char* name;
    StatusRecord left;
    int paper, ink;                   // the supply files now
    std::vector<LogRecord> written;   // what the killed run wrote after its start
    std::vector<std::string> wanted;  // what the start-up writes
  };
  const StatusRefill ink_refill{2, Supply::Ink, 300, 100, 2, At};
  const StatusRefill paper_refill{3, Supply::Paper, 5, 0, 1, At};
  StatusRecord stopped = Left({Printing()});
  stopped.stopped = At;
  const Case cases[] = {
      {"the files as the record shows them",
       Left({Printing(), Queued()}),
       90,
       2000,
       {},
       {"job 4 interrupted 1/40", "job 5 interrupted 0/0", "stop interrupted 90/2000"}},
      {"a job accepted after the last record, never shown in one",
       Left({Printing(), Queued()}),
       90,
       2000,
       {LogRecord{At, KilledRun, LoggedAdmission{6, "cy", "c.txt", 2, 1, 4, {}, {}, 0, 0, 0, ""}}},
       {"job 4 interrupted 1/40", "job 5 interrupted 0/0", "job 6 interrupted 0/0",
        "stop interrupted 90/2000"}},
      {"a line's ink written after the last record",
       Left({Printing()}),
       90,
       1997,
       {},
       {"job 4 interrupted 1/43", "stop interrupted 90/1997"}},
      {"a sheet and a line after the last record",
       Left({Printing()}),
       89,
       1996,
       {},
       {"job 4 interrupted 2/44", "stop interrupted 89/1996"}},
      {"a refill's step after the last record",
       Left({Printing()}, ink_refill),
       90,
       2100,
       {},
       {"job 4 interrupted 1/40", "refill 2 ink 200 interrupted", "stop interrupted 90/2100"}},
      {"the refill's last step: done",
       Left({}, paper_refill),
       95,
       2000,
       {},
       {"refill 3 paper 5 done", "stop interrupted 95/2000"}},
      {"a refill of ink beside a sheet",
       Left({Printing()}, ink_refill),
       89,
       2100,
       {},
       {"job 4 interrupted 2/40", "refill 2 ink 200 interrupted", "stop interrupted 89/2100"}},
      {"the job's record written before the kill",
       Left({Printing(), Queued()}),
       88,
       1950,
       {LogRecord{At, KilledRun,
                  LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 3, 90, "", {}, 0, {}}}},
       {"job 5 interrupted 0/0", "stop interrupted 88/1950"}},
      // The next job's start would have been in a record before its first
      // charge: this one is older than that, and proves nothing of it.
      {"a record older than the job's end, and the next job begun",
       Left({Printing(), Queued()}),
       87,
       1947,
       {LogRecord{At, KilledRun,
                  LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 3, 90, "", {}, 0, {}}}},
       {"job 5 interrupted 0/0", "unaccounted 87/1947 explained 88/1950",
        "stop interrupted 87/1947"}},
      // The log is read from its end only as far as it must be: a record
      // written before the status record ends the reading only once the
      // refill it shows under way is found too.
      {"the refill's record before that of a job the record shows gone",
       Left({Printing()}, ink_refill),
       90,
       2200,
       {Written(LoggedRefill{2, Supply::Ink, 300, 300, true}), Written(Ended(3, 0, 0))},
       {"job 4 interrupted 1/40", "stop interrupted 90/2200"}},
      {"a start-up killed as it wrote them",
       Left({Printing(), Queued()}),
       90,
       2000,
       {LogRecord{Later, KilledRun,
                  LoggedJob{4,
                            "bob",
                            "report.txt",
                            At,
                            At,
                            At,
                            3,
                            90,
                            1,
                            40,
                            "",
                            JobOutcome::Interrupted,
                            0,
                            {}}}},
       {"job 5 interrupted 0/0", "stop interrupted 90/2000"}},
      {"nothing under way", Left({}), 90, 2000, {}, {"stop interrupted 90/2000"}},
      {"a run that stopped of its own", stopped, 90, 2000, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Settled(StatusText(c.left), c.written, c.paper, c.ink), c.wanted) << c.name;
    // The same when a rotation moved the run's records away before the start:
    // they are read in jobs.log.1, and none is written again.
    EXPECT_EQ(Settled(StatusText(c.left), c.written, c.paper, c.ink, 100, 2000, Rotated::Yes),
              c.wanted)
        << c.name << ", rotated";
  }
}

// A record that could not be replaced for a while, or none of the run's:
// nothing is charged to anyone on a guess, the jobs and the refill it shows
// get their records as it shows them, the run its stop, and what the records
// do not explain is an unaccounted record.
TEST(UnendedRunTest, ARecordIsTrustedOnlyAsFarAsItIsProved) {
  struct Case {
    const char* name;
    std::optional<std::string> status;  // none: a directory of that name
    std::vector<LogRecord> written;     // after the run's start at 50 sheets, 2000 units
    int paper, ink;
    std::vector<std::string> wanted;
  };
  StatusRecord head_not_started = Left({Queued()});
  head_not_started.queue[0].slot = 0;
  StatusRecord ended_unlogged = Left({Printing()});
  ended_unlogged.ended = {Ended(2, 1, 10), Ended(3, 2, 30)};
  StatusRecord run_before = Left({Printing()});
  run_before.run = "2026-12-22T13:00:00Z/17";
  run_before.started = At - std::chrono::hours(1);
  const StatusRefill paper_begun{3, Supply::Paper, 20, 0, 2, At};
  const std::vector<LogRecord> two_jobs = {Written(Ended(1, 2, 60)),
                                           Written(LoggedRefill{1, Supply::Paper, 5, 5, true})};
  const Case cases[] = {
      {"a job accepted and ended after the record, and another under way",
       StatusText(Left({Printing()})),
       {Written(LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 3, 90, "", {}, 0, {}}),
        Written(Ended(6, 1, 10))},
       86,
       1935,
       {"unaccounted 86/1935 explained 87/1940", "stop interrupted 86/1935"}},
      {"a refill begun and ended after the record",
       StatusText(Left({Printing()})),
       {Written(LoggedRefill{4, Supply::Paper, 20, 20, true})},
       108,
       1980,
       {"job 4 interrupted 1/40", "unaccounted 108/1980 explained 110/2000",
        "stop interrupted 108/1980"}},
      {"a refill begun after the record, still under way",
       StatusText(Left({Printing()})),
       {},
       100,
       2000,
       {"job 4 interrupted 1/40", "unaccounted 100/2000 explained 90/2000",
        "stop interrupted 100/2000"}},
      {"a sheet as a paper refill begins: the refill adds, it never takes",
       StatusText(Left({Printing()}, paper_begun)),
       {},
       89,
       2000,
       {"job 4 interrupted 1/40", "refill 3 paper 0 interrupted",
        "unaccounted 89/2000 explained 90/2000", "stop interrupted 89/2000"}},
      {"a line's ink before the record shows its job started",
       StatusText(head_not_started),
       {},
       90,
       1997,
       {"job 5 interrupted 0/0", "unaccounted 90/1997 explained 90/2000",
        "stop interrupted 90/1997"}},
      {"jobs the record shows ended, one of them missing in the log",
       StatusText(ended_unlogged),
       {Written(Ended(2, 1, 10))},
       90,
       2000,
       {"job 3 printed 2/30", "job 4 interrupted 1/40", "stop interrupted 90/2000"}},
      {"a directory for the record",
       std::nullopt,
       two_jobs,
       52,
       1920,
       {"unaccounted 52/1920 explained 53/1940", "stop interrupted 52/1920"}},
      {"a record that cannot be read, the files as the log explains them",
       "{not json",
       two_jobs,
       53,
       1940,
       {"stop interrupted 53/1940"}},
      {"the record of the run before",
       StatusText(run_before),
       two_jobs,
       52,
       1920,
       {"unaccounted 52/1920 explained 53/1940", "stop interrupted 52/1920"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Settled(c.status, c.written, c.paper, c.ink, 50, 2000), c.wanted) << c.name;
  }
}

// Without a usable status record there is no run to account for, so the log must not even be
// created. The texts cover an empty file, one with a version and nothing else, broken JSON and
// another version number.
TEST(UnendedRunTest, ARecordThatCannotBeReadChangesNothing) {
  for (const char* text : {"", "{\"version\": 1}", "{not json", "{\"version\": 7}"}) {
    test::ScopedWorkdir dir;
    ForgetKeptRecords();
    test::WriteFile("status.json", text);
    RecordUnendedRun(90, 2000, Later);
    EXPECT_FALSE(test::PathExists("jobs.log")) << text;
  }
  // Its run's start rotated away: the records are found all the same.
  test::ScopedWorkdir dir;
  test::WriteFile("status.json", StatusText(Left({Printing()})));
  test::WriteFile("jobs.log",
                  "half a line\n" + LogLine(LogRecord{At, KilledRun, LoggedStop{"x", 1, 2}}));
  RecordUnendedRun(90, 2000, Later);
  // Only the job's record is added, since the log already holds a stop for this run. The two lines
  // skipped are the broken one and that stop.
  EXPECT_EQ(LogAfter(2), (std::vector<std::string>{"job 4 interrupted 1/40"}));
}

}  // namespace
}  // namespace korvu

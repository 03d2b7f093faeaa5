// The records a start-up writes for a run that a kill ended: from the status
// record the run left, the supply files as they are and the job log, one
// table of cases. What the files gained or lost since the record is charged
// to the work under way, so that the run's accounts are exact; a record the
// run still wrote is not written twice.
#include "state/unended_run.h"

#include <gtest/gtest.h>

#include <chrono>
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
const WallTime Later = At + std::chrono::seconds(30);
constexpr char KilledRun[] = "2026-12-22T14:00:00Z/4711";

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
  return record;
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

std::vector<std::string> LogAfter(size_t skip) {
  std::vector<std::string> lines;
  std::istringstream log(test::ReadFile("jobs.log"));
  for (std::string line; std::getline(log, line);) {
    if (skip > 0) {
      --skip;
      continue;
    }
    std::string problem;
    const auto record = ParseLogLine(line, problem);
    lines.push_back(record ? Short(*record) : "malformed: " + problem);
    if (record) {
      EXPECT_EQ(record->run, KilledRun) << line;
    }
  }
  return lines;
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
                  LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 3, 90, "", {}}}},
       {"job 5 interrupted 0/0", "stop interrupted 88/1950"}},
      // The next job's start would have been in a record before its first
      // charge: this one is older than that, and proves nothing of it.
      {"a record older than the job's end, and the next job begun",
       Left({Printing(), Queued()}),
       87,
       1947,
       {LogRecord{At, KilledRun,
                  LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 3, 90, "", {}}}},
       {"job 5 interrupted 0/0", "unaccounted 87/1947 explained 88/1950",
        "stop interrupted 87/1947"}},
      {"a start-up killed as it wrote them",
       Left({Printing(), Queued()}),
       90,
       2000,
       {LogRecord{Later, KilledRun,
                  LoggedJob{4, "bob", "report.txt", At, At, At, 3, 90, 1, 40, "",
                            JobOutcome::Interrupted}}},
       {"job 5 interrupted 0/0", "stop interrupted 90/2000"}},
      {"nothing under way", Left({}), 90, 2000, {}, {"stop interrupted 90/2000"}},
      {"a run that stopped of its own", stopped, 90, 2000, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedWorkdir dir;
    ForgetKeptRecords();
    {
      MutexLock guard(lock);
      run_records = RunRecords{};
      run_records.run = "not this run";
    }
    test::WriteFile("status.json", StatusText(c.left));
    std::string log = LogLine(LogRecord{At, KilledRun, LoggedStart{4711, "0.2.0", 100, 2000}});
    for (const LogRecord& record : c.written) log += LogLine(record);
    test::WriteFile("jobs.log", log);
    RecordUnendedRun(c.paper, c.ink, Later);
    EXPECT_EQ(LogAfter(1 + c.written.size()), c.wanted);
  }
}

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
  EXPECT_EQ(LogAfter(2), (std::vector<std::string>{"job 4 interrupted 1/40"}));
}

}  // namespace
}  // namespace korvu

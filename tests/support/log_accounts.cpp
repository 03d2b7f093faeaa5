#include "support/log_accounts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "rules/job_log_format.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

int SupplyIn(const std::string& path) { return std::stoi(ReadFile(path)); }

// One run's records, in the log's order.
struct RunRecords {
  std::optional<LoggedStart> start;
  std::optional<LoggedStop> stop;
  long long paper_added = 0, ink_added = 0, sheets_used = 0, ink_used = 0;
  std::set<std::pair<int, int>> numbers;  // (0 job or 1 refill, its number)
  bool written_twice = false;
};

}  // namespace

WorkCut ExpectLogAddsUp(const std::string& dir, int first_paper, int first_ink) {
  std::istringstream log(ReadFile(dir + "/jobs.log"));
  std::map<std::string, RunRecords> runs;
  std::vector<std::string> order;
  long long paper = first_paper, ink = first_ink;
  int line_number = 0;
  WorkCut cut;
  for (std::string line; std::getline(log, line);) {
    ++line_number;
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    if (!record) {
      ADD_FAILURE() << "jobs.log:" << line_number << ": " << problem << ": " << line;
      return cut;
    }
    RunRecords& run = runs[record->run];
    if (const auto* start = std::get_if<LoggedStart>(&record->what)) {
      EXPECT_FALSE(run.start) << "a second start of " << record->run;
      run.start = *start;
      order.push_back(record->run);
    } else if (const auto* stop = std::get_if<LoggedStop>(&record->what)) {
      EXPECT_FALSE(run.stop) << "a second stop of " << record->run;
      run.stop = *stop;
    } else if (const auto* job = std::get_if<LoggedJob>(&record->what)) {
      if (!run.numbers.insert({0, job->number}).second) {
        run.written_twice = true;
        ADD_FAILURE() << "written twice: " << line;
      }
      run.sheets_used += job->sheets_used;
      run.ink_used += job->ink_used;
      paper -= job->sheets_used;
      ink -= job->ink_used;
      if (job->outcome == JobOutcome::Interrupted && job->ink_used > 0) ++cut.jobs;
      EXPECT_GE(job->sheets_used, 0) << line;
      EXPECT_LE(job->sheets_used, job->sheets) << line;
      EXPECT_GE(job->ink_used, 0) << line;
      EXPECT_LE(job->ink_used, job->ink) << line;
    } else if (const auto* refill = std::get_if<LoggedRefill>(&record->what)) {
      if (!run.numbers.insert({1, refill->number}).second) {
        run.written_twice = true;
        ADD_FAILURE() << "written twice: " << line;
      }
      (refill->supply == Supply::Paper ? run.paper_added : run.ink_added) += refill->added;
      (refill->supply == Supply::Paper ? paper : ink) += refill->added;
      if (!refill->done && refill->added > 0) ++cut.refills;
      EXPECT_GE(refill->added, 0) << line;
      EXPECT_LE(refill->added, refill->asked) << line;
    } else if (!std::holds_alternative<LoggedCommand>(record->what) &&
               !std::holds_alternative<LoggedRegistry>(record->what)) {
      // Under plain kills every change of the supplies has its record; the
      // audit's records change none.
      ADD_FAILURE() << "jobs.log:" << line_number << ": " << line;
    }
  }
  // The whole: exact.
  EXPECT_EQ(paper, SupplyIn(dir + "/paper.txt"));
  EXPECT_EQ(ink, SupplyIn(dir + "/ink.txt"));
  // Run by run: each start, plus its records, is its stop, and the next start.
  EXPECT_EQ(order.size(), runs.size()) << "a record of a run that never started";
  if (order.empty() || order.size() != runs.size()) return cut;
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("run " + order[i]);
    const RunRecords& run = runs[order[i]];
    if (!run.stop) {
      ADD_FAILURE() << "a run without a stop";
      continue;
    }
    EXPECT_FALSE(run.written_twice);
    EXPECT_EQ(run.start->paper + run.paper_added - run.sheets_used, run.stop->paper);
    EXPECT_EQ(run.start->ink + run.ink_added - run.ink_used, run.stop->ink);
    if (i + 1 < order.size()) {
      EXPECT_EQ(runs[order[i + 1]].start->paper, run.stop->paper);
      EXPECT_EQ(runs[order[i + 1]].start->ink, run.stop->ink);
    }
  }
  EXPECT_EQ(runs[order.front()].start->paper, first_paper);
  EXPECT_EQ(runs[order.front()].start->ink, first_ink);
  return cut;
}

}  // namespace korvu::test

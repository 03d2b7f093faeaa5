/*
 * Checks jobs.log as a ledger of paper and ink: the first supplies, less what jobs used, plus what
 * refills added, must equal the supply files, and the same sum must hold within each run. A second
 * reading of the log joins the parts of resumed jobs into whole ones. Faults are raised as test
 * failures rather than thrown, so a returned value means little once the test has failed. The
 * ledger check expects a stop record for each run, so it belongs after the last run has ended.
 */
#include "support/log_accounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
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

// stoi ignores what follows the number, such as a line feed, but throws when the text does not
// begin with one.
int SupplyIn(const std::string& path) { return std::stoi(ReadFile(path)); }

// One run's records, in the log's order.
struct RunRecords {
  std::optional<LoggedStart> start;
  std::optional<LoggedStop> stop;
  long long paper_added = 0, ink_added = 0, sheets_used = 0, ink_used = 0;
  std::set<std::pair<int, int>> numbers;  // (0 job, 1 refill or 2 unaccounted, its number)
  bool written_twice = false;
};

// Notes the record of `kind` and `number` in `run`: a failure when it is
// there already.
void NoteOnce(RunRecords& run, int kind, int number, const std::string& line) {
  // The kind is part of the key, so job 1 and refill 1 of the same run do not clash.
  if (run.numbers.insert({kind, number}).second) return;
  run.written_twice = true;
  ADD_FAILURE() << "written twice: " << line;
}

}  // namespace

unsigned FromEnvironment(const char* name, unsigned otherwise) {
  // The fallback serves only an unset variable; one set to text without a number gives 0.
  if (const char* text = std::getenv(name)) return std::strtoul(text, nullptr, 10);
  return otherwise;
}

WorkCut ExpectLogAddsUp(const std::string& dir, int first_paper, int first_ink,
                        Unaccounted unaccounted) {
  const std::string text = ReadFile(dir + "/jobs.log");
  // The whole log beside any fault found in it.
  struct ShowOnFailure {
    const std::string& text;
    ~ShowOnFailure() {
      if (testing::Test::HasFailure()) std::cout << "jobs.log:\n" << text;
    }
  } show{text};
  std::istringstream log(text);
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
    // This creates the entry for a record of any kind, which is how a run that has records but no
    // start is found after the loop.
    RunRecords& run = runs[record->run];
    if (const auto* start = std::get_if<LoggedStart>(&record->what)) {
      EXPECT_FALSE(run.start) << "a second start of " << record->run;
      run.start = *start;
      order.push_back(record->run);
    } else if (const auto* stop = std::get_if<LoggedStop>(&record->what)) {
      EXPECT_FALSE(run.stop) << "a second stop of " << record->run;
      run.stop = *stop;
    } else if (const auto* job = std::get_if<LoggedJob>(&record->what)) {
      NoteOnce(run, 0, job->number, line);
      run.sheets_used += job->sheets_used;
      run.ink_used += job->ink_used;
      paper -= job->sheets_used;
      ink -= job->ink_used;
      // An interrupted job counts as cut only if it had used ink; one stopped before that leaves
      // the count alone.
      if (job->outcome == JobOutcome::Interrupted && job->ink_used > 0) ++cut.jobs;
      EXPECT_GE(job->sheets_used, 0) << line;
      EXPECT_LE(job->sheets_used, job->sheets) << line;
      EXPECT_GE(job->ink_used, 0) << line;
      EXPECT_LE(job->ink_used, job->ink) << line;
    } else if (const auto* refill = std::get_if<LoggedRefill>(&record->what)) {
      NoteOnce(run, 1, refill->number, line);
      (refill->supply == Supply::Paper ? run.paper_added : run.ink_added) += refill->added;
      (refill->supply == Supply::Paper ? paper : ink) += refill->added;
      // A refill of 50 that ended undone with 20 added counts as cut; one that added nothing does
      // not.
      if (!refill->done && refill->added > 0) ++cut.refills;
      EXPECT_GE(refill->added, 0) << line;
      EXPECT_LE(refill->added, refill->asked) << line;
    } else if (const auto* owned = std::get_if<LoggedUnaccounted>(&record->what);
               owned && unaccounted == Unaccounted::Counted) {
      // The fixed number 0 allows one such record per run. Where the caller does not count these
      // records, they fall through to the failure at the end of the chain.
      NoteOnce(run, 2, 0, line);
      ++cut.unaccounted;
      // Only the unexplained part moves the balance: a difference of 10 with 4 explained adds 6.
      run.paper_added += owned->paper - owned->paper_explained;
      run.ink_added += owned->ink - owned->ink_explained;
      paper += owned->paper - owned->paper_explained;
      ink += owned->ink - owned->ink_explained;
    } else if (!std::holds_alternative<LoggedAdmission>(record->what) &&
               !std::holds_alternative<LoggedUnresumed>(record->what) &&
               !std::holds_alternative<LoggedCommand>(record->what) &&
               !std::holds_alternative<LoggedRegistry>(record->what)) {
      // Under plain kills every change of the supplies has its record; the
      // admission's and the audit's records change none.
      ADD_FAILURE() << "jobs.log:" << line_number << ": " << line;
    }
  }
  // The whole: exact.
  EXPECT_EQ(paper, SupplyIn(dir + "/paper.txt"));
  EXPECT_EQ(ink, SupplyIn(dir + "/ink.txt"));
  // Run by run: each start, plus its records, is its stop, and the next start.
  for (const auto& [name, run] : runs) {
    EXPECT_TRUE(run.start) << "records of a run that never started: " << name;
  }
  // `order` has one entry per start record, so a different size means that some run has no start
  // or more than one, and the runs cannot be compared as a chain.
  if (order.empty() || order.size() != runs.size()) return cut;
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("run " + order[i]);
    const RunRecords& run = runs[order[i]];
    if (!run.stop) {
      ADD_FAILURE() << "a run without a stop";
      continue;
    }
    EXPECT_FALSE(run.written_twice);
    // A start at 100 sheets with 50 added and 30 used must stop at 120. The next run must then
    // start at 120, so a change between two runs shows up as well.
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

std::vector<ResumedJob> JobsByParts(const std::string& dir) {
  using PartKey = std::pair<std::string, int>;  // run, job
  std::map<PartKey, LoggedJob> parts;
  std::vector<PartKey> order;
  std::set<PartKey> continued;
  std::map<PartKey, std::string> not_resumed;
  std::istringstream log(ReadFile(dir + "/jobs.log"));
  for (std::string line; std::getline(log, line);) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    if (!record) continue;  // ExpectLogAddsUp names it
    if (const auto* job = std::get_if<LoggedJob>(&record->what)) {
      const PartKey key{record->run, job->number};
      // Parts keep the order in which they first appear, and a repeated record does not replace
      // the first.
      if (parts.emplace(key, *job).second) order.push_back(key);
      // The part named here has a successor, so it is not the last of its job and starts no result
      // of its own below.
      if (job->resumes) continued.insert({job->resumes->run, job->resumes->number});
    } else if (const auto* unresumed = std::get_if<LoggedUnresumed>(&record->what)) {
      not_resumed[{unresumed->left.run, unresumed->left.number}] = unresumed->reason;
    }
  }
  std::vector<ResumedJob> jobs;
  for (const PartKey& key : order) {
    if (continued.count(key) != 0) continue;  // not a job's last part
    ResumedJob job;
    job.last = parts[key];
    job.not_resumed = not_resumed.count(key) != 0 ? not_resumed[key] : "";
    // The chain runs from the last part back to the first. Its pointers refer to `job.last` and to
    // map entries, which stay in place, and `job` is moved away only after their last use.
    std::vector<const LoggedJob*> chain{&job.last};
    while (chain.back()->resumes) {
      const auto before = parts.find({chain.back()->resumes->run, chain.back()->resumes->number});
      if (before == parts.end()) {
        ADD_FAILURE() << "job " << key.second << " of " << key.first << " goes on with no part";
        break;
      }
      chain.push_back(&before->second);
    }
    std::string last_output;
    // Walked in reverse, so that the oldest part comes first and the printed text joins up in
    // order.
    for (auto part = chain.rbegin(); part != chain.rend(); ++part) {
      job.sheets_used += (*part)->sheets_used;
      job.ink_used += (*part)->ink_used;
      job.lines_printed += (*part)->lines_printed;
      const std::string& output = (*part)->output;
      // Consecutive parts that share an output file have it read once: outputs a, a, b give the
      // text of a and then of b. Parts without an output add no text and leave the remembered name
      // as it is.
      if (!output.empty() && output != last_output) job.printed += ReadFile(dir + "/" + output);
      if (!output.empty()) last_output = output;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace korvu::test

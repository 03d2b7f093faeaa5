// korvu-report on a room whose job log logrotate has moved away in parts:
// numbered, compressed and dated parts read oldest first as one log, a record
// that a rotation cut in two read once, a missing part named as a gap, and a
// log named on the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Checks that korvu-report puts a room's rotated log parts back together. Five records form one
// consistent run; Joined picks some of them by index, and the tests spread them over part files in
// a fresh room made by MakeRoom, packing some with Gzip. The report on the undivided log is the
// yardstick for the rotated layouts, while the other two tests look for a named gap and for
// separate results when log files are given directly.
ProgramRun Report(const std::vector<std::string>& args, const std::string& cwd) {
  return RunReport(args, cwd);
}

WallTime Utc(const char* text) { return ParseUtcText(text).value_or(WallTime{}); }

// The same run name goes into each record, and the gap test expects to find it in the error text.
constexpr char TheRun[] = "2026-12-01T08:00:00Z/4711";

// Gives the bare job, not a log line; Records() wraps it with its time and run.
LoggedJob Job(int number, const char* ended, const char* user, int sheets, int ink,
              JobOutcome outcome) {
  return LoggedJob{number, user,   "a.txt", Utc(ended),      Utc(ended), Utc(ended), sheets,
                   ink,    sheets, ink,     "./Print/x.txt", outcome,    0,          std::nullopt};
}

// One room's five records, to be cut into parts.
const std::vector<std::string>& Records() {
  // The figures must balance: 50 sheets - 1 - 2 + 20 refilled = 67, and 1000 ink units - 10 - 60 =
  // 930, which is what the stop record and the supply files say. Change a job or the refill and
  // the stop must change too.
  static const std::vector<std::string> lines = {
      LogLine({Utc("2026-12-01T08:00:00Z"), TheRun, LoggedStart{4711, "0.2.0", 50, 1000}}),
      LogLine({Utc("2026-12-01T09:00:00Z"), TheRun,
               Job(1, "2026-12-01T09:00:00Z", "alice", 1, 10, JobOutcome::Printed)}),
      LogLine({Utc("2026-12-02T10:00:00Z"), TheRun,
               Job(2, "2026-12-02T10:00:00Z", "bob", 2, 60, JobOutcome::Canceled)}),
      LogLine({Utc("2026-12-02T11:00:00Z"), TheRun, LoggedRefill{1, Supply::Paper, 20, 20, true}}),
      LogLine({Utc("2026-12-02T12:00:00Z"), TheRun, LoggedStop{"end of input", 67, 930}}),
  };
  return lines;
}

// Nothing is put between the records, as each line brings its own line end. The indexes, 0 to 4,
// are not checked.
std::string Joined(std::initializer_list<int> numbers) {
  std::string text;
  for (const int n : numbers) text += Records()[n];
  return text;
}

// A room directory "lab" with its supply files, as the whole log leaves them.
void MakeRoom(const TempDir& root) {
  mkdir((root / "lab").c_str(), 0755);
  WriteFile(root / "lab/paper.txt", "67");
  WriteFile(root / "lab/ink.txt", "930");
}

// gzip replaces the file by one with .gz added to its name, and -n keeps the original name and
// time out of it. A failed ASSERT here leaves only this helper, so the calling test goes on.
void Gzip(const TempDir& root, const std::string& name) {
  ASSERT_EQ(RunProgram({"gzip", "-n", name}, root / "lab").status, 0) << name;
}

TEST(KorvuReportHistoryTest, RotatedPartsReadAsOneLog) {
  TempDir whole;
  MakeRoom(whole);
  WriteFile(whole / "lab/jobs.log", Joined({0, 1, 2, 3, 4}));
  const ProgramRun expected = Report({"lab"}, whole.path());
  ASSERT_EQ(expected.status, 0) << expected.err;

  // Bob's job is cut in half: the older part ends without a line end and the newer one begins
  // mid-record, so neither half is a record by itself.
  const std::string third = Records()[2];
  const size_t cut = third.size() / 2;
  struct Part {
    std::string name, text;
    bool gzip = false;
  };
  // Parts are listed oldest first. A higher number is older, while an earlier date is older. In
  // the last case a plain text sort would put .10 before .2 and .9 last; the empty parts 3 to 8
  // keep the numbering unbroken, so no gap is reported.
  struct Case {
    const char* name;
    std::vector<Part> parts;
  } cases[] = {
      {"numbered",
       {{"jobs.log.2", Joined({0, 1})}, {"jobs.log.1", Joined({2})}, {"jobs.log", Joined({3, 4})}}},
      {"compressed",
       {{"jobs.log.3", Joined({0}), true},
        {"jobs.log.2", Joined({1, 2}), true},
        {"jobs.log.1", Joined({3})},
        {"jobs.log", Joined({4})}}},
      {"dated",
       {{"jobs.log-20261201", Joined({0, 1})},
        {"jobs.log-20261202", Joined({2, 3}), true},
        {"jobs.log", Joined({4})}}},
      {"a record cut by the rotation",
       {{"jobs.log.1", Joined({0, 1}) + third.substr(0, cut)},
        {"jobs.log", third.substr(cut) + Joined({3, 4})}}},
      {"rotated, no new log yet", {{"jobs.log.1", Joined({0, 1, 2, 3, 4})}}},
      {"the tenth part is older than the ninth",
       {{"jobs.log.10", Joined({0})},
        {"jobs.log.9", Joined({1})},
        {"jobs.log.8", ""},
        {"jobs.log.7", ""},
        {"jobs.log.6", ""},
        {"jobs.log.5", ""},
        {"jobs.log.4", ""},
        {"jobs.log.3", ""},
        {"jobs.log.2", Joined({2, 3})},
        {"jobs.log.1", Joined({4})}}},
  };
  // Each layout gets its own directory, so parts of one case can't join the next. The room is
  // named by the relative path lab, which lets the output match the yardstick exactly although the
  // temporary directories differ.
  for (const Case& c : cases) {
    TempDir root;
    MakeRoom(root);
    for (const Part& part : c.parts) {
      WriteFile(root / ("lab/" + part.name), part.text);
      if (part.gzip) Gzip(root, part.name);
    }
    const ProgramRun run = Report({"lab"}, root.path());
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.out, expected.out) << c.name;
  }
}

TEST(KorvuReportHistoryTest, AMissingPartIsAGapAndExitsOne) {
  TempDir root;
  MakeRoom(root);
  WriteFile(root / "lab/jobs.log.3", Joined({0, 1}));
  WriteFile(root / "lab/jobs.log.1", Joined({3}));
  WriteFile(root / "lab/jobs.log", Joined({4}));
  const ProgramRun run = Report({"lab"}, root.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      run.err.starts_with("korvu-report: lab: jobs.log.2 is missing: the history has a "
                          "gap\n"))
      << run.err;
  // The stop does not add up without bob's job, and says where it is.
  EXPECT_NE(run.err.find("lab/jobs.log:1: run " + std::string(TheRun) + " stops at"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("lab\n  jobs.log.2 is missing: the history has a gap\n  jobs:    1 job (1 "
                         "sheet, 10 ink units used)\n"),
            std::string::npos)
      << run.out;
}

TEST(KorvuReportHistoryTest, ALogNamedOnTheCommandLine) {
  TempDir root;
  MakeRoom(root);
  WriteFile(root / "lab/jobs.log.1", Joined({0, 1, 2}) + "not a record\n");
  WriteFile(root / "lab/jobs.log.2", Joined({3}));
  Gzip(root, "jobs.log.2");
  // Files named directly are reported one by one, each under its own heading, instead of being
  // joined as a history. The first holds jobs of 1 + 2 sheets and 10 + 60 units, which still count
  // although its fourth line is rejected and the exit status is 1. The packed one holds just the
  // refill.
  const ProgramRun run = Report({"lab/jobs.log.1", "lab/jobs.log.2.gz"}, root.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lab/jobs.log.1:4: not a JSON object\n");
  EXPECT_NE(run.out.find("lab/jobs.log.1\n  jobs:    2 jobs (3 sheets, 70 ink units used)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("lab/jobs.log.2.gz\n  jobs:    0 jobs (0 sheets, 0 ink units used)\n"
                         "  refills: 1 refill (20 sheets, 0 ink units added)\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace korvu::test

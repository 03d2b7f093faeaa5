// The korvu-report binary on job logs written as the server writes them: the
// totals of two directories, each filter and form, the jobs listed, malformed
// lines reported by file and line and skipped, records that break the
// accounts named by file and line, directories whose log cannot
// be read, usage errors, and a directory left as it was found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Runs korvu-report with `cwd` as its working directory, so a test can pass "east" and "west" as
// relative operands. The report prints directories as they were given, which keeps the temporary
// path out of the expected texts.
ProgramRun Report(const std::vector<std::string>& args, const std::string& cwd) {
  return RunReport(args, cwd);
}

// A text that does not parse gives a default WallTime instead of an error, so a mistyped literal
// shows up only as a wrong time in a test's output.
WallTime Utc(const char* text) { return ParseUtcText(text).value_or(WallTime{}); }

// One run id for the records of both logs: east's start time, then the process id that StartLine
// records. East and west therefore both hold a job 1 of this same run, and the totals count both,
// because a job is told apart within its own directory's log.
constexpr char Run[] = "2026-12-01T08:00:00Z/4711";

// Job `number` of the run, as its record is written when it ends.
std::string JobLine(int number, const char* ended, const char* user, const char* file, int sheets,
                    int ink, int sheets_used, int ink_used, JobOutcome outcome) {
  // The values are matched to fields by position, and the four counts in the middle are all plain
  // ints, so swapping two of them would still compile. The times hang on `ended`: a job that ended
  // at 10:00:00 was accepted at 09:59:51 and started at 09:59:57, which the CSV case spells out.
  LoggedJob job{number,
                user,
                file,
                Utc(ended) - std::chrono::seconds(9),
                Utc(ended) - std::chrono::seconds(3),
                Utc(ended),
                sheets,
                ink,
                sheets_used,
                ink_used,
                "./Print/x.txt",
                outcome,
                0,
                {}};
  // The record's own time is the job's end, so --since and --until pick a job by when it ended,
  // not by when it was accepted.
  return LogLine({Utc(ended), Run, job});
}
// Paper and ink are the levels the run starts with. The first start in a log is the figure its
// accounts are worked out from.
std::string StartLine(const char* time, int paper, int ink) {
  return LogLine({Utc(time), Run, LoggedStart{4711, "0.2.0", paper, ink}});
}
// The levels given here must equal the run's start, plus its refills, less what its jobs used;
// otherwise the report names the line as a break and exits with 1.
std::string StopLine(const char* time, int paper, int ink) {
  return LogLine({Utc(time), Run, LoggedStop{"end of input", paper, ink}});
}

// Two print rooms: east with two users, a cancel and a refill; west with one
// job. Each log's accounts add up to its supply files.
class ReportFixture : public TempDir {
 public:
  // The TempDir base is built first, so `*this` already names a directory when the body makes the
  // two rooms in it.
  ReportFixture() {
    mkdir((*this / "east").c_str(), 0755);
    mkdir((*this / "west").c_str(), 0755);
    WriteFile(*this / "east/jobs.log", StartLine("2026-12-01T08:00:00Z", 50, 1000) +
                                           JobLine(1, "2026-12-01T09:00:00Z", "alice", "a.txt", 1,
                                                   10, 1, 10, JobOutcome::Printed) +
                                           JobLine(2, "2026-12-02T10:00:00Z", "bob", "my b.txt", 5,
                                                   150, 2, 60, JobOutcome::Canceled) +
                                           LogLine({Utc("2026-12-02T11:00:00Z"), Run,
                                                    LoggedRefill{1, Supply::Paper, 20, 20, true}}) +
                                           StopLine("2026-12-02T12:00:00Z", 67, 930));
    // The supply files repeat the levels of the stop record, so the report's three figures
    // (expected, last stop, file) agree. Change a job above and these have to change with it.
    WriteFile(*this / "east/paper.txt", "67");
    WriteFile(*this / "east/ink.txt", "930");
    // Paper comes to 100 - 3 = 97 and ink to 3000 - 75 = 2925, with no refill, so this room shows
    // the zero forms of the refill line.
    WriteFile(*this / "west/jobs.log", StartLine("2026-12-03T08:00:00Z", 100, 3000) +
                                           JobLine(1, "2026-12-03T09:00:00Z", "alice", "c.txt", 3,
                                                   75, 3, 75, JobOutcome::Printed) +
                                           StopLine("2026-12-03T10:00:00Z", 97, 2925));
    WriteFile(*this / "west/paper.txt", "97");
    WriteFile(*this / "west/ink.txt", "2925");
  }
};

// Every file under `dir` with its content, and each entry's mode.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    // lstat describes a symbolic link itself instead of what it points to, so a link put in place
    // of a file would show as a change of mode.
    lstat((dir + "/" + name).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      // What lies in a subdirectory is keyed by its path from the top, such as "east/jobs.log";
      // the directory gets its own entry below.
      for (const auto& [inner, text] : Snapshot(dir + "/" + name)) files[name + "/" + inner] = text;
    }
    // st_mode holds the kind of the entry as well as its permissions. Only a regular file is read:
    // opening a FIFO here could block, and a directory has no text of its own.
    files[name] =
        std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? ReadFile(dir + "/" + name) : "");
  }
  return files;
}

// The report on both rooms without any filter. Only this form has the paper and ink lines, since
// the accounts cover a whole log and not a selection from it. Alice's row adds up over the rooms:
// 1 + 3 = 4 sheets and 10 + 75 = 85 ink units. The user table ends at the first blank line, which
// ALogThatCannotBeReadIsNamedAndTheOthersReported uses to cut it out.
constexpr char EastAndWest[] =
    "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
    "alice        2        2         0       0            0       4      85\n"
    "bob          1        0         1       0            0       2      60\n"
    "in all       3        2         1       0            0       6     145\n"
    "\n"
    "east\n"
    "  jobs:    2 jobs (3 sheets, 70 ink units used)\n"
    "  refills: 1 refill (20 sheets, 0 ink units added)\n"
    "  skipped: 0 malformed lines\n"
    "  paper:   50 at the first start + 20 added - 3 used = 67; last stop 67; paper.txt 67\n"
    "  ink:     1000 at the first start + 0 added - 70 used = 930; last stop 930; ink.txt 930\n"
    "\n"
    "west\n"
    "  jobs:    1 job (3 sheets, 75 ink units used)\n"
    "  refills: 0 refills (0 sheets, 0 ink units added)\n"
    "  skipped: 0 malformed lines\n"
    "  paper:   100 at the first start + 0 added - 3 used = 97; last stop 97; paper.txt 97\n"
    "  ink:     3000 at the first start + 0 added - 75 used = 2925; last stop 2925; ink.txt 2925\n"
    "\n"
    "in all (2 directories)\n"
    "  jobs:    3 jobs (6 sheets, 145 ink units used)\n"
    "  refills: 1 refill (20 sheets, 0 ink units added)\n"
    "  skipped: 0 malformed lines\n";

// All the cases run on one fixture, which works because the report must leave the directories as
// they are; the snapshots taken before the first case and after the last one check that.
TEST(KorvuReportTest, TotalsFiltersAndForms) {
  ReportFixture fixture;
  const std::map<std::string, std::string> before = Snapshot(fixture.path());
  // The filters differ in what they leave out. --user drops the refill lines, since a refill
  // belongs to no user, while a range of dates keeps the refills that fall in it. A bare date
  // given to --until reaches to 23:59:59 of that day. In CSV, user rows leave the refill and
  // skipped columns empty, and the "all" row has no name.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"two directories", {"east", "west"}, EastAndWest},
      {"options after the operands, as getopt_long allows",
       {"east", "west", "--user=bob"},
       "Jobs of bob (refills not counted)\n"
       "\n"
       "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
       "bob          1        0         1       0            0       2      60\n"
       "in all       1        0         1       0            0       2      60\n"
       "\n"
       "east\n"
       "  jobs:    1 job (2 sheets, 60 ink units used)\n"
       "  skipped: 0 malformed lines\n"
       "\n"
       "west\n"
       "  jobs:    0 jobs (0 sheets, 0 ink units used)\n"
       "  skipped: 0 malformed lines\n"
       "\n"
       "in all (2 directories)\n"
       "  jobs:    1 job (2 sheets, 60 ink units used)\n"
       "  skipped: 0 malformed lines\n"},
      {"one day, the refill of that day with it",
       {"--since", "2026-12-02", "--until", "2026-12-02", "east"},
       "Jobs from 2026-12-02T00:00:00Z until 2026-12-02T23:59:59Z\n"
       "\n"
       "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
       "bob          1        0         1       0            0       2      60\n"
       "in all       1        0         1       0            0       2      60\n"
       "\n"
       "east\n"
       "  jobs:    1 job (2 sheets, 60 ink units used)\n"
       "  refills: 1 refill (20 sheets, 0 ink units added)\n"
       "  skipped: 0 malformed lines\n"},
      {"until a second, inclusive",
       {"--until", "2026-12-01T09:00:00Z", "east"},
       "Jobs until 2026-12-01T09:00:00Z\n"
       "\n"
       "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
       "alice        1        1         0       0            0       1      10\n"
       "in all       1        1         0       0            0       1      10\n"
       "\n"
       "east\n"
       "  jobs:    1 job (1 sheet, 10 ink units used)\n"
       "  refills: 0 refills (0 sheets, 0 ink units added)\n"
       "  skipped: 0 malformed lines\n"},
      {"CSV",
       {"--csv", "east", "west"},
       "scope,name,jobs,printed,canceled,failed,interrupted,sheets_used,ink_used,refills,"
       "paper_added,ink_added,skipped\r\n"
       "user,alice,2,2,0,0,0,4,85,,,,\r\n"
       "user,bob,1,0,1,0,0,2,60,,,,\r\n"
       "dir,east,2,1,1,0,0,3,70,1,20,0,0\r\n"
       "dir,west,1,1,0,0,0,3,75,0,0,0,0\r\n"
       "all,,3,2,1,0,0,6,145,1,20,0,0\r\n"},
      {"the jobs, then the totals",
       {"--jobs", "--user", "alice", "east", "west"},
       "2026-12-01T09:00:00Z  east  alice  printed  1/1 sheets  10/10 ink  a.txt\n"
       "2026-12-03T09:00:00Z  west  alice  printed  3/3 sheets  75/75 ink  c.txt\n"
       "\n"
       "Jobs of alice (refills not counted)\n"
       "\n"
       "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
       "alice        2        2         0       0            0       4      85\n"
       "in all       2        2         0       0            0       4      85\n"
       "\n"
       "east\n"
       "  jobs:    1 job (1 sheet, 10 ink units used)\n"
       "  skipped: 0 malformed lines\n"
       "\n"
       "west\n"
       "  jobs:    1 job (3 sheets, 75 ink units used)\n"
       "  skipped: 0 malformed lines\n"
       "\n"
       "in all (2 directories)\n"
       "  jobs:    2 jobs (4 sheets, 85 ink units used)\n"
       "  skipped: 0 malformed lines\n"},
      {"the jobs as CSV, alone",
       {"--jobs", "--csv", "--since=2026-12-02", "east", "west"},
       "dir,line,time,run,job,user,file,accepted,started,ended,sheets,ink,sheets_used,ink_used,"
       "output,outcome\r\n"
       "east,3,2026-12-02T10:00:00Z,2026-12-01T08:00:00Z/4711,2,bob,my b.txt,"
       "2026-12-02T09:59:51Z,2026-12-02T09:59:57Z,2026-12-02T10:00:00Z,5,150,2,60,./Print/x.txt,"
       "canceled\r\n"
       "west,2,2026-12-03T09:00:00Z,2026-12-01T08:00:00Z/4711,1,alice,c.txt,"
       "2026-12-03T08:59:51Z,2026-12-03T08:59:57Z,2026-12-03T09:00:00Z,3,75,3,75,./Print/x.txt,"
       "printed\r\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Report(c.args, fixture.path());
    // The whole output is compared, column widths included, so any change to the report's layout
    // has to be made in these texts too. EXPECT lets the remaining cases run after a failure.
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
  // Compared once for all the cases, so a failure does not say which of them wrote.
  EXPECT_EQ(Snapshot(fixture.path()), before) << "korvu-report wrote into a directory";
}

// With --json and --jobs the output is one JSON object a line: the three jobs in the order of the
// operands, then the totals.
TEST(KorvuReportTest, JsonIsTheJobsRecordsThenTheTotals) {
  ReportFixture fixture;
  const ProgramRun run = Report({"--json", "--jobs", "east", "west"}, fixture.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> lines;
  std::istringstream out(run.out);
  // Each line has to parse by itself; parse() throws on anything else, which fails the test.
  for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
  // An ASSERT, because the checks below index up to lines[3].
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // A job is its record, as the log holds it, with its directory and line.
  nlohmann::json bob = lines[1];
  EXPECT_EQ(bob["dir"], "east");
  EXPECT_EQ(bob["line"], 3);
  // Without the two added keys, what is left must equal the log's own record, with no field lost
  // or changed.
  bob.erase("dir");
  bob.erase("line");
  std::istringstream east(ReadFile(fixture / "east/jobs.log"));
  std::string line;
  // Three reads leave the third line in `line`, the one that bob["line"] named.
  for (int i = 0; i < 3; ++i) std::getline(east, line);
  // Parsed values are compared, so the order of the keys and the spacing do not matter.
  EXPECT_EQ(bob, nlohmann::json::parse(line));
  EXPECT_EQ(lines[2]["dir"], "west");

  const nlohmann::json& totals = lines[3];
  EXPECT_EQ(totals["kind"], "totals");
  EXPECT_EQ(totals["users"][0],
            nlohmann::json::parse(R"({"user": "alice", "jobs": 2, "printed": 2, "canceled": 0,
              "failed": 0, "interrupted": 0, "sheets_used": 4, "ink_used": 85})"));
  EXPECT_EQ(totals["all"]["jobs"], 3);
  EXPECT_EQ(totals["all"]["paper_added"], 20);
  EXPECT_EQ(totals["dirs"][0]["running"], false);
  // The parts add up to "expected": 50 at the first start, 0 between runs, 0 unaccounted, 20
  // added, less 3 used, makes 67.
  EXPECT_EQ(totals["dirs"][0]["accounts"]["paper"],
            nlohmann::json::parse(R"({"first_start": 50, "between_runs": 0, "unaccounted": 0,
              "added": 20, "used": 3, "expected": 67, "last_stop": 67, "file": 67})"));
  EXPECT_EQ(totals["dirs"][1]["accounts"]["ink"]["expected"], 2925);
}

TEST(KorvuReportTest, MalformedLinesAreNamedAndSkipped) {
  ReportFixture fixture;
  // Not JSON, a record without its time, a line past the bound, an unknown
  // kind; then a last record without its line feed, which counts.
  std::string last =
      JobLine(3, "2026-12-04T09:00:00Z", "carol", "d.txt", 1, 5, 1, 5, JobOutcome::Printed);
  // Takes off the line feed that ends the record, so the log finishes in the middle of a line.
  last.pop_back();
  WriteFile(fixture / "east/jobs.log",
            ReadFile(fixture / "east/jobs.log") + "not json\n" + "{\"kind\": \"job\"}\n" +
                "{\"x\": \"" + std::string(70000, 'x') + "\"}\n" +
                R"({"kind": "jam", "time": "2026-12-04T08:00:00Z", "run": "R"})" + "\n" + last);
  // The filter narrows the jobs but not the complaints: a malformed line cannot be put down to any
  // user, so all four are still named and counted.
  const ProgramRun run = Report({"--user", "carol", "east", "west"}, fixture.path());
  // Skipping a line is enough for status 1, even though the report is printed in full.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "east/jobs.log:6: not a JSON object\n"
            "east/jobs.log:7: \"time\" is missing or not a time\n"
            "east/jobs.log:8: longer than 65536 bytes\n"
            "east/jobs.log:9: \"kind\" is not one of \"job\", \"refill\", \"start\", \"stop\", "
            "\"unaccounted\", \"accepted\", \"unresumed\", \"command\", \"registry\"\n");
  EXPECT_NE(run.out.find("carol        1        1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("east\n  jobs:    1 job (1 sheet, 5 ink units used)\n"
                         "  skipped: 4 malformed lines\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("in all (2 directories)\n  jobs:    1 job (1 sheet, 5 ink units used)\n"
                         "  skipped: 4 malformed lines\n"),
            std::string::npos)
      << run.out;
}

// Records that break the accounts are named by file and line, with exit
// status 1, whatever the filter; the report still says what it can.
TEST(KorvuReportTest, BreaksOfTheAccountsAreNamed) {
  ReportFixture fixture;
  // bob's job says -19 sheets, alice's is written twice (a retried append),
  // and the stop is a sheet short of what the run's records add up to.
  const std::string alice =
      JobLine(1, "2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, 1, 10, JobOutcome::Printed);
  // Bob's -19 sheets raise the paper, so counting alice once gives 50 - 1 + 19 = 68 against the
  // stop's 67. Counting her twice would give 67 and hide the third break, so the test also shows
  // that the repeated record is left out of the sum. Ink comes to 1000 - 10 - 60 = 930, which
  // matches the stop and adds no break.
  WriteFile(fixture / "east/jobs.log", StartLine("2026-12-01T08:00:00Z", 50, 1000) + alice + alice +
                                           JobLine(2, "2026-12-02T10:00:00Z", "bob", "b.txt", 5,
                                                   150, -19, 60, JobOutcome::Canceled) +
                                           StopLine("2026-12-02T12:00:00Z", 67, 930));
  const std::string err =
      "east/jobs.log:3: job 1 of run 2026-12-01T08:00:00Z/4711 is written twice; counted once\n"
      "east/jobs.log:4: job 2 of run 2026-12-01T08:00:00Z/4711 uses -19 sheets, below zero\n"
      "east/jobs.log:5: run 2026-12-01T08:00:00Z/4711 stops at 67 sheets, where its own "
      "records add up to 68 sheets\n";
  // Carol has no job in this log, yet the second run must name the same three breaks: the accounts
  // are checked over the whole log before any filter. The first list spells out its type so that
  // the bare one after it can take the same.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"east", "west"}, {"--user", "carol", "east"}}) {
    const ProgramRun run = Report(args, fixture.path());
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, err) << args[0];
    EXPECT_NE(run.out.find("  breaks:  3 records that break the accounts, named on standard "
                           "error\n"),
              std::string::npos)
        << run.out;
  }
  const ProgramRun run = Report({"east", "west"}, fixture.path());
  // The negative count is shown as it was recorded, neither dropped nor raised to zero.
  EXPECT_NE(run.out.find("bob          1        0         1       0            0     -19      60"),
            std::string::npos)
      << run.out;
  // Used is 1 + -19 = -18, hence "- -18" and the 68. Nothing was added, because the rewritten log
  // has no refill; paper.txt is still the fixture's 67.
  EXPECT_NE(run.out.find("  paper:   50 at the first start + 0 added - -18 used = 68; last stop "
                         "67; paper.txt 67\n"),
            std::string::npos)
      << run.out;
  // A break in one room leaves the other room's section as it was.
  EXPECT_NE(run.out.find("\nwest\n  jobs:    1 job (3 sheets, 75 ink units used)\n"),
            std::string::npos);
  const ProgramRun json = Report({"--json", "east", "west"}, fixture.path());
  EXPECT_EQ(json.status, 1);
  // Without --jobs the totals are the only object printed, so the output parses as a single
  // document.
  const nlohmann::json totals = nlohmann::json::parse(json.out);
  EXPECT_EQ(totals["dirs"][0]["breaks"], 3);
  EXPECT_EQ(totals["dirs"][1]["breaks"], 0);
  EXPECT_EQ(totals["all"]["breaks"], 3);
}

// Each case puts something different at "there", between the two good rooms on the command line,
// so the report has to get past it to reach west.
TEST(KorvuReportTest, ALogThatCannotBeReadIsNamedAndTheOthersReported) {
  struct Case {
    const char* name;
    // Makes "there" inside the fixture. The lambdas capture nothing, which is what lets them
    // convert to a plain function pointer.
    void (*plant)(const TempDir& root);
    const char* err;
  } cases[] = {
      {"no such directory", [](const TempDir&) {}, "korvu-report: there: no such directory\n"},
      {"no jobs.log", [](const TempDir& root) { mkdir((root / "there").c_str(), 0755); },
       "korvu-report: there: there is no jobs.log\n"},
      {"a symbolic link, to a readable log",
       [](const TempDir& root) {
         mkdir((root / "there").c_str(), 0755);
         // A relative target is resolved from the link's own directory, so this one reaches east's
         // log. Were it followed, east's jobs would be counted a second time and the table below
         // would not match.
         symlink("../east/jobs.log", (root / "there/jobs.log").c_str());
       },
       "korvu-report: there: jobs.log is a symbolic link, not followed\n"},
      {"a FIFO, not waited on",
       [](const TempDir& root) {
         mkdir((root / "there").c_str(), 0755);
         // Nobody ever writes to this FIFO, so a plain open for reading would block and the run
         // would hang instead of failing.
         mkfifo((root / "there/jobs.log").c_str(), 0644);
       },
       "korvu-report: there: jobs.log is not a regular file\n"},
      {"a directory",
       [](const TempDir& root) {
         mkdir((root / "there").c_str(), 0755);
         mkdir((root / "there/jobs.log").c_str(), 0755);
       },
       "korvu-report: there: jobs.log is not a regular file\n"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since the last one's "there" would otherwise still be in the
    // way.
    ReportFixture fixture;
    c.plant(fixture);
    const ProgramRun run = Report({"east", "there", "west"}, fixture.path());
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    // The other two are reported as ever; the one that could not be read
    // says why, and nothing of a linked log counts.
    const std::string table(EastAndWest, std::string_view(EastAndWest).find("\n\n") + 2);
    // `table` is the start of EastAndWest up to and including its first blank line. The users'
    // totals must be the same as without "there", because it adds no job.
    EXPECT_TRUE(run.out.starts_with(table)) << c.name << run.out;
    EXPECT_NE(run.out.find("\neast\n  jobs:    2 jobs"), std::string::npos) << c.name;
    EXPECT_NE(run.out.find("\nwest\n  jobs:    1 job"), std::string::npos) << c.name;
    // Cuts off the program and directory prefix and keeps the reason with its line feed, so the
    // text looked for next is three lines: "there", the reason, and a jobs line of zero.
    const std::string why = std::string(c.err).substr(std::string("korvu-report: there: ").size());
    EXPECT_NE(run.out.find("\nthere\n  " + why + "  jobs:    0 jobs"), std::string::npos)
        << c.name << run.out;
  }
}

// Status 2 marks a wrong command line, as against 1 for logs that were read with trouble. Such a
// run prints nothing on standard output, so a script cannot take an error for a report.
TEST(KorvuReportTest, UsageErrorsAndAnswers) {
  ReportFixture fixture;
  const std::string version = std::string("korvu-report ") + KORVU_VERSION + "\n";
  // Several rows are near misses of valid input: 2026-02-30 has the right form but is no day,
  // --month is given a full date, and --user lacks its name both as "--user=" and as the last
  // argument. --help is refused next to an operand, and --version needs no directory.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    const char* err;  // its first line
  } cases[] = {
      {{}, 2, "", "korvu-report: no DIR given"},
      {{"--since", "2026-02-30", "east"},
       2,
       "",
       "korvu-report: --since: not a date (YYYY-MM-DD, YYYY-MM, YYYY-MM-DD HH:MM[:SS], today, "
       "yesterday or YYYY-MM-DDTHH:MM:SSZ): 2026-02-30"},
      {{"--until=tomorrow", "east"},
       2,
       "",
       "korvu-report: --until: not a date (YYYY-MM-DD, YYYY-MM, YYYY-MM-DD HH:MM[:SS], today, "
       "yesterday or YYYY-MM-DDTHH:MM:SSZ): tomorrow"},
      {{"--month", "2026-12-01", "east"},
       2,
       "",
       "korvu-report: --month: not a month (YYYY-MM): 2026-12-01"},
      {{"--by", "year", "east"}, 2, "", "korvu-report: --by: day, week or month, not year"},
      {{"--bill", "all", "east"}, 2, "", "korvu-report: --bill: used or printed, not all"},
      {{"--prices", "none.txt", "east"},
       2,
       "",
       "korvu-report: --prices: none.txt cannot be read: No such file or directory"},
      {{"--since", "2026-12-03", "--until", "2026-12-02", "east"},
       2,
       "",
       "korvu-report: --since is later than --until"},
      {{"--csv", "--json", "east"}, 2, "", "korvu-report: --csv and --json: choose one"},
      {{"--user=", "east"}, 2, "", "korvu-report: --user: needs a name"},
      {{"east", "--user"}, 2, "", "korvu-report: --user: needs a name"},
      {{"--days", "east"}, 2, "", "korvu-report: --days: unknown option"},
      {{"--jobs=all", "east"}, 2, "", "korvu-report: --jobs=all: takes no value"},
      {{"--help", "east"}, 2, "", "korvu-report: --help: takes no other arguments"},
      {{"--version"}, 0, version, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Report(c.args, fixture.path());
    // The row without arguments needs its own label, as args[0] of an empty vector is undefined.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_EQ(run.out, c.out) << label;
    // Only the first line is compared, so more may follow it. When standard error is empty, as for
    // --version, find() gives npos and substr() returns the empty whole, which matches "".
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err) << label;
  }
  // Run apart from the table, because only the start of the help and one sentence of it are
  // checked; the rest can be reworded without touching this test.
  const ProgramRun help = Report({"--help"}, fixture.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: korvu-report [--since DATE] [--until DATE]"))
      << help.out;
  EXPECT_NE(help.out.find("Exit status: 0 when every log was read whole"), std::string::npos);
}

}  // namespace
}  // namespace korvu::test

// korvu-report's totals, from records as the server writes them: the dates it
// takes, which jobs and refills each filter lets count, the accounts of a
// directory across runs, and the text, CSV and JSON of the totals.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report.h"
#include "rules/job_log_format.h"

namespace korvu {
namespace {

using nlohmann::json;

// Builds log records by hand, feeds them to a Tally and compares what the report functions make of
// its totals. Small builders make single records, InRun gives them a run and numbers, and TallyOf
// writes and reparses each one before the tally takes it. The tests then read the tally directly
// or through its text, CSV or JSON form. A run's name and a record's number together identify a
// job or refill, so records that share both by accident are counted once and upset a test's
// figures. Times must be in the log's UTC form, or the test fails here.
WallTime Utc(const char* text) {
  const std::optional<WallTime> when = ParseUtcText(text);
  EXPECT_TRUE(when) << text;
  return when.value_or(WallTime{});
}

// A job record written at `time`, ended then unless it never started.
LogRecord Job(const char* time, const char* user, const char* file, int sheets_used, int ink_used,
              JobOutcome outcome, bool started = true) {
  // Number 1 is only a default: a list with several jobs of one run has to go through InRun or
  // Numbered, or the later ones count as repeats of the first.
  LoggedJob job;
  job.number = 1;
  job.user = user;
  job.file = file;
  job.accepted = Utc(time) - std::chrono::seconds(5);
  // A job that never started keeps `started`, `ended` and `output` unset, which leaves the
  // record's own time as the one a date filter can go by.
  if (started) {
    job.started = Utc(time) - std::chrono::seconds(1);
    job.ended = Utc(time);
    job.output = "./Print/x.txt";
  }
  // The planned amounts differ from the used ones on purpose, so a report that mixes up the two
  // fields fails: 1 sheet and 10 ink used give 2 and 20 planned, shown as "1/2 sheets  10/20 ink".
  job.sheets = sheets_used + 1;
  job.ink = ink_used + 10;
  job.sheets_used = sheets_used;
  job.ink_used = ink_used;
  job.outcome = outcome;
  return LogRecord{Utc(time), "R", job};
}

// Every refill starts as number 1; a second one in the same run needs a number of its own to be
// counted.
LogRecord Refill(const char* time, Supply supply, int added) {
  return LogRecord{Utc(time), "R", LoggedRefill{1, supply, added, added, true}};
}
// `paper` and `ink` are the supplies the run begins with; the accounts are worked out from the
// first such record.
LogRecord Start(const char* time, int paper, int ink) {
  return LogRecord{Utc(time), "R", LoggedStart{100, "0.2.0", paper, ink}};
}
// `paper` and `ink` are what the run says it leaves. The tally compares them with the start plus
// refills less use, so a test that wants no break must pass the exact result.
LogRecord Stop(const char* time, int paper, int ink) {
  return LogRecord{Utc(time), "R", LoggedStop{"end of input", paper, ink}};
}

// `records` as the records of `run`, their jobs and refills numbered in
// order from 1, as the server numbers them.
std::vector<LogRecord> InRun(const char* run, std::vector<LogRecord> records) {
  // Jobs and refills are counted apart, so job 1 and refill 1 can stand in the same run. Numbers
  // already set are overwritten, which means a job listed twice comes out as two different jobs.
  int jobs = 0, refills = 0;
  for (LogRecord& record : records) {
    record.run = run;
    // get_if gives null for the other kinds of record, so starts and stops get the run's name but
    // no number.
    if (auto* job = std::get_if<LoggedJob>(&record.what)) job->number = ++jobs;
    if (auto* refill = std::get_if<LoggedRefill>(&record.what)) refill->number = ++refills;
  }
  return records;
}

// One run of a print room, records as the server writes them.
std::vector<LogRecord> OneRun() {
  // The stop fits the other records: 50 + 20 - (1 + 2 + 3) = 64 sheets and 1000 - (10 + 60 + 90) =
  // 840 ink units. Changing an amount here means changing the stop and the totals expected by the
  // tests that use this run. The refill stands before a job with an earlier time, so the records
  // are not sorted by time.
  return InRun(
      "R",
      {
          Start("2026-12-01T08:00:00Z", 50, 1000),
          Job("2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, JobOutcome::Printed),
          Job("2026-12-01T23:59:59Z", "bob", "b.txt", 2, 60, JobOutcome::Canceled),
          Refill("2026-12-02T10:00:00Z", Supply::Paper, 20),
          // Never started: counts by when its record was written.
          Job("2026-12-02T00:00:00Z", "alice", "c.txt", 0, 0, JobOutcome::SourceMissing, false),
          Job("2026-12-03T12:00:00Z", "bob", "d.txt", 0, 0, JobOutcome::OutputFailed),
          Job("2026-12-03T12:00:01Z", "alice", "e.txt", 3, 90, JobOutcome::Interrupted),
          Stop("2026-12-03T13:00:00Z", 64, 840),
      });
}

// StartDir comes before the first Take, so that the records have a directory to count under. The
// filter is fixed when the tally is built; comparing filters takes a new tally for each.
Tally TallyOf(const std::vector<LogRecord>& records, Filter filter = {}, const char* dir = "room") {
  Tally tally(std::move(filter));
  tally.StartDir(dir);
  long long line = 0;
  for (const LogRecord& record : records) {
    // Through the log's text, as korvu-report reads them.
    std::string problem;
    // A record that does not survive the round trip fails the test with the parser's message and
    // is left out of the tally.
    const std::optional<LogRecord> read = ParseLogLine(LogLine(record), problem);
    EXPECT_TRUE(read) << problem;
    // Lines are numbered from 1, so the break tests can name a record by its place in the list.
    if (read) tally.Take(*read, ++line);
  }
  return tally;
}

// The filter of --since, --until and --user.
Filter Selecting(std::optional<WallTime> since, std::optional<WallTime> until,
                 std::set<std::string> users = {}) {
  // An end left as nullopt is open, and an empty set of users selects everyone.
  Filter filter;
  filter.since = since;
  filter.until = until;
  filter.users = std::move(users);
  return filter;
}

// "user jobs/sheets/ink" for each user, then the refills counted.
std::string Brief(const Tally& tally) {
  // Alice's three jobs of OneRun, with 1 + 0 + 3 sheets and 10 + 0 + 90 ink units, read "alice
  // 3/4/100, ".
  std::string text;
  for (const auto& [user, c] : tally.users()) {
    text += user + " " + std::to_string(c.jobs) + "/" + std::to_string(c.sheets_used) + "/" +
            std::to_string(c.ink_used) + ", ";
  }
  const RefillCounts refills = tally.AllRefills();
  // Only added paper is shown: an ink refill raises the number of refills but reads "+0", and a
  // negative amount reads "+-1".
  return text + "refills " + std::to_string(refills.refills) + " +" + std::to_string(refills.paper);
}

// A bare day stands for its first second as a start and its last second as an end, while a full
// time means the same second as both. Dates that do not exist, such as February 29 of 2026, and
// near misses of the form give no date.
TEST(ReportDateTest, DaysAndTimesOfTheLogsForm) {
  struct Case {
    const char* text;
    const char* start;  // as --since takes it; null: no date
    const char* end;    // as --until takes it
  } cases[] = {
      {"2026-12-24", "2026-12-24T00:00:00Z", "2026-12-24T23:59:59Z"},
      {"2024-02-29", "2024-02-29T00:00:00Z", "2024-02-29T23:59:59Z"},
      {"2026-12-24T21:30:44Z", "2026-12-24T21:30:44Z", "2026-12-24T21:30:44Z"},
      {"2026-02-29", nullptr, nullptr},
      {"2026-13-01", nullptr, nullptr},
      {"2026-12-32", nullptr, nullptr},
      {"2026-12-24T24:00:00Z", nullptr, nullptr},
      {"2026-12-24T21:30:44", nullptr, nullptr},
      {"2026-12-24 21:30:44Z", nullptr, nullptr},
      {"+026-12-24", nullptr, nullptr},
      {" 2026-12-4", nullptr, nullptr},
      {"2026-1-024", nullptr, nullptr},
      {"2026/12/24", nullptr, nullptr},
      {"24.12.2026", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<WallTime> start = ParseDate(c.text, DateEnd::Start, WallTime{});
    const std::optional<WallTime> end = ParseDate(c.text, DateEnd::End, WallTime{});
    // A missing date on either side becomes "none", so one comparison covers both accepted and
    // refused texts, and a null `start` never reaches the string comparison.
    EXPECT_EQ(start ? UtcText(*start) : "none", c.start ? c.start : "none") << c.text;
    EXPECT_EQ(end ? UtcText(*end) : "none", c.end ? c.end : "none") << c.text;
  }
}

// Each expected text follows from OneRun. Until 2026-12-01, for example, leaves alice's a.txt (1
// sheet, 10 ink) and bob's b.txt (2 sheets, 60 ink), and drops the refill of the next day.
// Selecting users turns the refills off altogether, even when the users named are all there are.
TEST(ReportFilterTest, EachFilterCountsItsJobsAndRefills) {
  struct Case {
    const char* name;
    Filter filter;
    const char* counted;
  } cases[] = {
      {"everything", {}, "alice 3/4/100, bob 2/2/60, refills 1 +20"},
      {"until a day: its last second included",
       Selecting(std::nullopt, ParseDate("2026-12-01", DateEnd::End, WallTime{})),
       "alice 1/1/10, bob 1/2/60, refills 0 +0"},
      {"since a day: a job never started counts by its record",
       Selecting(ParseDate("2026-12-02", DateEnd::Start, WallTime{}), std::nullopt),
       "alice 2/3/90, bob 1/0/0, refills 1 +20"},
      {"both ends inclusive, to the second",
       Selecting(Utc("2026-12-01T23:59:59Z"), Utc("2026-12-02T00:00:00Z")),
       "alice 1/0/0, bob 1/2/60, refills 0 +0"},
      {"a refill by when it was written",
       Selecting(Utc("2026-12-02T10:00:00Z"), Utc("2026-12-02T10:00:00Z")), "refills 1 +20"},
      {"one user: refills not counted", Selecting(std::nullopt, std::nullopt, {"alice"}),
       "alice 3/4/100, refills 0 +0"},
      {"two users", Selecting(std::nullopt, std::nullopt, {"alice", "bob"}),
       "alice 3/4/100, bob 2/2/60, refills 0 +0"},
      {"a user with no jobs", Selecting(std::nullopt, std::nullopt, {"carol"}), "refills 0 +0"},
      {"a user's name is exact", Selecting(std::nullopt, std::nullopt, {"Alice"}), "refills 0 +0"},
      {"after the last job",
       Selecting(ParseDate("2026-12-04", DateEnd::Start, WallTime{}), std::nullopt),
       "refills 0 +0"},
  };
  for (const Case& c : cases) {
    // OneRun is built anew and tallied under this case's filter alone, so no counts carry over.
    const Tally tally = TallyOf(OneRun(), c.filter);
    EXPECT_EQ(Brief(tally), c.counted) << c.name;
    // The directory's jobs are those of its users.
    JobCounts users;
    // Adds the users up again, to catch a filter that is applied to the users' totals but not to
    // the directory's.
    for (const auto& [user, counts] : tally.users()) users.Add(counts);
    EXPECT_EQ(tally.dirs()[0].jobs.ink_used, users.ink_used) << c.name;
    EXPECT_EQ(tally.dirs()[0].jobs.jobs, users.jobs) << c.name;
  }
}

TEST(ReportTextTest, TotalsAndTheAccountsAddUp) {
  Tally tally = TallyOf(OneRun());
  // The figures are what paper.txt and ink.txt hold now. They are printed beside the expected
  // amount and the last stop, so all three must read 64 and 840 here.
  tally.SetNow(64, 840, Serving::Stopped);
  EXPECT_EQ(
      SummaryText(tally),
      "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
      "alice        3        1         0       1            1       4     100\n"
      "bob          2        0         1       1            0       2      60\n"
      "in all       5        1         1       2            1       6     160\n"
      "\n"
      "room\n"
      "  jobs:    5 jobs (6 sheets, 160 ink units used)\n"
      "  refills: 1 refill (20 sheets, 0 ink units added)\n"
      "  skipped: 0 malformed lines\n"
      "  paper:   50 at the first start + 20 added - 6 used = 64; last stop 64; paper.txt 64\n"
      "  ink:     1000 at the first start + 0 added - 160 used = 840; last stop 840; ink.txt "
      "840\n");
}

// Old.txt stays out of the accounts because no start precedes it. From the first start, paper
// changes by 44 - 49 = -5 between the runs and 1 + 2 sheets are used: 50 - 5 - 3 = 42. Ink changes
// by 1990 - 990 = 1000, so 1000 + 1000 + 500 - 30 = 2470.
TEST(ReportTextTest, AccountsAcrossRunsFromTheFirstStart) {
  // A log whose beginning was rotated away: a job before any start; then a
  // run, a supply file edited before the next start, and a run killed
  // before its stop.
  std::vector<LogRecord> records =
      InRun("Q", {Job("2026-12-01T07:00:00Z", "alice", "old.txt", 9, 99, JobOutcome::Printed)});
  // The runs are appended in the order they happened, since a change between runs is the
  // difference between one run's stop and the start that follows.
  for (const LogRecord& record :
       InRun("R1", {Start("2026-12-01T08:00:00Z", 50, 1000),
                    Job("2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, JobOutcome::Printed),
                    Stop("2026-12-01T10:00:00Z", 49, 990)})) {
    records.push_back(record);
  }
  for (const LogRecord& record :
       InRun("R2", {Start("2026-12-02T08:00:00Z", 44, 1990),
                    Refill("2026-12-02T09:00:00Z", Supply::Ink, 500),
                    Job("2026-12-02T10:00:00Z", "alice", "b.txt", 2, 20, JobOutcome::Printed)})) {
    records.push_back(record);
  }
  // The records are the same in each case; only what is known of the server now decides which note
  // closes the text.
  const struct {
    Serving serving;
    const char* note;
  } cases[] = {
      {Serving::Running, "  the last run has no stop yet: Korvu serves the directory\n"},
      {Serving::Stopped,
       "  the last run ended without a stop record (killed?), and status.json does not\n"
       "  tell what it left under way\n"},
      {Serving::Unknown, "  the last run has no stop record\n"},
  };
  for (const auto& c : cases) {
    Tally tally = TallyOf(records);
    // The missing ink figure is what produces "ink.txt holds no number"; the expected 2470 does
    // not depend on it.
    tally.SetNow(42, std::nullopt, c.serving);
    const std::string text = SummaryText(tally);
    // Compared from the paper line to the very end, so the note must come last with nothing after
    // it.
    EXPECT_EQ(
        text.substr(text.find("  paper:")),
        "  paper:   50 at the first start - 5 between runs + 0 added - 3 used = 42; no stop "
        "since the last start; paper.txt 42\n"
        "  ink:     1000 at the first start + 1000 between runs + 500 added - 30 used = 2470; "
        "no stop since the last start; ink.txt holds no number\n" +
            std::string(c.note));
  }
  // The jobs before the first start still count in the totals.
  EXPECT_EQ(Brief(TallyOf(records)), "alice 3/12/129, refills 1 +0");
}

// The unaccounted record holds the amounts found, 46 and 1090, then those the records give: 50 - 1
// = 49 and 1000 - 10 = 990. The differences, -3 sheets and +100 ink units, get a term of their
// own. Without them the stop at 46 would not match the 49 worked out and would be a break.
TEST(ReportTextTest, WhatAKilledRunsRecordsDoNotExplainKeepsTheAccountsWhole) {
  const std::vector<LogRecord> records = {
      Start("2026-12-01T08:00:00Z", 50, 1000),
      Job("2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, JobOutcome::Printed),
      LogRecord{Utc("2026-12-01T10:00:00Z"), "R", LoggedUnaccounted{46, 1090, 49, 990}},
      LogRecord{Utc("2026-12-01T10:00:00Z"), "R", LoggedStop{"interrupted", 46, 1090}},
  };
  Tally tally = TallyOf(records);
  tally.SetNow(46, 1090, Serving::Stopped);
  const std::string text = SummaryText(tally);
  EXPECT_EQ(text.substr(text.find("  paper:")),
            "  paper:   50 at the first start - 3 unaccounted + 0 added - 1 used = 46; last stop "
            "46; paper.txt 46\n"
            "  ink:     1000 at the first start + 100 unaccounted + 0 added - 10 used = 1090; last "
            "stop 1090; ink.txt 1090\n");
  // The JSON carries the signed difference, 1090 - 990, where the text spells the sign out as "+
  // 100 unaccounted".
  EXPECT_EQ(SummaryJson(tally)["dirs"][0]["accounts"]["ink"]["unaccounted"], 100);
  // The run's own records, its unaccounted one among them, add up to its stop.
  EXPECT_EQ(SummaryJson(tally)["dirs"][0]["breaks"], 0);
}

// `record` as the job of that number in `run`.
LogRecord Numbered(LogRecord record, int number, const char* run) {
  // Only for job records: std::get throws on any other kind. The record is taken by value, so the
  // caller's own stays as it was.
  std::get<LoggedJob>(record.what).number = number;
  record.run = run;
  return record;
}

// The accounts cover run R alone: 50 - 1 - 1 = 48 sheets and 1000 - 10 - 30 = 960 ink units, just
// what the owed stop says. The job of run Q comes before the start, so it adds to bob's totals, 2
// + 1 sheets and 20 + 30 ink, but not to the accounts.
TEST(ReportTextTest, AKilledRunsEndCountedOnceFromWhatItOwes) {
  // Run R was killed while bob's job 2 printed; its record was written just
  // before the kill, so what R owes, worked out once the log is read, is
  // alice's queued job 3 and the stop. A job 2 of another run is another job.
  Tally tally({});
  // Built by hand instead of through TallyOf, because the owed records have to be handed over
  // between the log's records and the totals.
  tally.StartDir("room");
  tally.SetNow(48, 960, Serving::Stopped);
  const LogRecord bob =
      Numbered(Job("2026-12-01T09:00:09Z", "bob", "b.txt", 1, 30, JobOutcome::Interrupted), 2, "R");
  // Bob's two jobs share number 2 and differ in their run, so both must count.
  for (const LogRecord& record :
       {Numbered(Job("2026-11-30T09:00:00Z", "bob", "old.txt", 2, 20, JobOutcome::Printed), 2, "Q"),
        Start("2026-12-01T08:00:00Z", 50, 1000),
        Numbered(Job("2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, JobOutcome::Printed), 1, "R"),
        bob}) {
    tally.Take(record);
  }
  // Called after the log's records, as an owed record counts like any other: the job adds to
  // alice's two, and the stop closes run R.
  tally.Owe(
      {Numbered(Job("2026-12-01T09:00:09Z", "alice", "c.txt", 0, 0, JobOutcome::Interrupted, false),
                3, "R"),
       LogRecord{Utc("2026-12-01T09:00:09Z"), "R", LoggedStop{"interrupted", 48, 960}}});
  const std::vector<LogRecord> listed = tally.TakeOwed();
  // ASSERT ends the test here if the size is wrong, since listed[0] is read next.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(std::get<LoggedJob>(listed[0].what).file, "c.txt");
  // Both owed records are counted, the job and the stop, though only the job is handed back for
  // listing.
  EXPECT_EQ(tally.dirs()[0].owed, 2);
  EXPECT_TRUE(tally.TakeBreaks().empty()) << "the owed stop adds up to the run's records";
  EXPECT_EQ(Brief(tally), "alice 2/1/10, bob 2/3/50, refills 0 +0");
  const std::string text = SummaryText(tally);
  EXPECT_EQ(text.substr(text.find("  paper:")),
            "  paper:   50 at the first start + 0 added - 2 used = 48; last stop 48; paper.txt 48\n"
            "  ink:     1000 at the first start + 0 added - 40 used = 960; last stop 960; ink.txt "
            "960\n"
            "  the last run ended without a stop record (killed?): its end is counted from\n"
            "  status.json, as Korvu's next start there will record it\n");
}

// A record that breaks the accounts is named with its line, and a run's own
// break is not passed off as a change between runs.
TEST(ReportBreakTest, EachBreakNamedWithItsLine) {
  // Time, user and file are the same for each job made here, so the number alone tells two of them
  // apart.
  const auto job = [](int number, int sheets_used, int ink_used) {
    return Numbered(
        Job("2026-12-01T09:00:00Z", "alice", "a.txt", sheets_used, ink_used, JobOutcome::Printed),
        number, "R");
  };
  // Refill always makes number 1, so the number is set afterwards, which lets a case repeat one on
  // purpose.
  const auto refill = [](int number, Supply supply, int added) {
    LogRecord record = Refill("2026-12-01T09:30:00Z", supply, added);
    std::get<LoggedRefill>(record.what).number = number;
    return record;
  };
  // Each case is reckoned from 50 sheets and 1000 ink units. In the first, 50 - 2 + 10 - 1 = 57
  // and 1000 - 20 - 5 = 975, so its stop is no break.
  const LogRecord start = Start("2026-12-01T08:00:00Z", 50, 1000);
  // A negative amount is named as a break yet still counted as written: uses of -19 and 1 sheets
  // give 50 + 19 - 1 = 68, which the stop matches, so the stop is not named as well. A repeated
  // record is named and left out of the sums: one use of 20 and one refill of 100 give 1000 - 20 +
  // 100 = 1080 ink units.
  struct Case {
    const char* name;
    std::vector<LogRecord> records;  // of run R, lines 1 on
    std::vector<std::string> breaks;
    const char* brief;  // what counts
  } cases[] = {
      {"every record adds up",
       {start, job(1, 2, 20), refill(1, Supply::Paper, 10), job(2, 1, 5),
        Stop("2026-12-01T10:00:00Z", 57, 975)},
       {},
       "alice 2/3/25, refills 1 +10"},
      // A sheet charged with no record of it: the run's stop is one short.
      {"a stop its own records do not add up to",
       {start, job(1, 2, 20), Stop("2026-12-01T10:00:00Z", 47, 980)},
       {"3: run R stops at 47 sheets, where its own records add up to 48 sheets"},
       "alice 1/2/20, refills 0 +0"},
      {"both supplies off",
       {start, job(1, 2, 20), Stop("2026-12-01T10:00:00Z", 79, 2987)},
       {"3: run R stops at 79 sheets and 2987 ink units, where its own records add up to 48 "
        "sheets and 980 ink units"},
       "alice 1/2/20, refills 0 +0"},
      {"a use below zero",
       {start, job(1, -19, 20), job(2, 1, -1), Stop("2026-12-01T10:00:00Z", 68, 981)},
       {"2: job 1 of run R uses -19 sheets, below zero",
        "3: job 2 of run R uses -1 ink unit, below zero"},
       "alice 2/-18/19, refills 0 +0"},
      {"a refill adding below zero",
       {start, refill(1, Supply::Paper, -1), Stop("2026-12-01T10:00:00Z", 49, 1000)},
       {"2: refill 1 of run R adds -1 sheet, below zero"},
       "refills 1 +-1"},
      // The record of a retried append, and a run's stop, each written
      // twice: counted once, so the accounts still add up.
      {"records written twice",
       {start, job(1, 2, 20), job(1, 2, 20), refill(1, Supply::Ink, 100),
        refill(1, Supply::Ink, 100), Stop("2026-12-01T10:00:00Z", 48, 1080),
        Stop("2026-12-01T10:00:01Z", 48, 1080), start},
       {"3: job 1 of run R is written twice; counted once",
        "5: refill 1 of run R is written twice; counted once",
        "7: the stop of run R is written twice; counted once",
        "8: the start of run R is written twice; counted once"},
       "alice 1/2/20, refills 1 +0"},
  };
  for (const Case& c : cases) {
    std::vector<LogRecord> records = c.records;
    // InRun would not do here: it renumbers the jobs and refills, and the ones written twice would
    // turn into different records.
    for (LogRecord& record : records) record.run = "R";
    Tally tally = TallyOf(records);
    std::vector<std::string> breaks;
    for (const Break& broken : tally.TakeBreaks()) {
      // Joined as "line: problem" so that a case can state both in one string.
      breaks.push_back(std::to_string(broken.line) + ": " + broken.problem);
    }
    EXPECT_EQ(breaks, c.breaks) << c.name;
    // The directory keeps its own number of breaks, which must still be right after the list has
    // been fetched.
    EXPECT_EQ(tally.dirs()[0].breaks, static_cast<long long>(c.breaks.size())) << c.name;
    // Shows that a break does not stop the counting: jobs and refills next to one keep their place
    // in the totals.
    EXPECT_EQ(Brief(tally), c.brief) << c.name;
  }
}

TEST(ReportBreakTest, ARunsOwnBreakIsNoChangeBetweenRuns) {
  // Run R1 charged a sheet and 130 units without a record (its stop says 99
  // and 2870 where its records add up to 100 and 3000); R2 starts from what
  // R1 left, and R3 from a paper.txt edited by hand.
  std::vector<LogRecord> records = InRun(
      "R1", {Start("2026-12-01T08:00:00Z", 100, 3000), Stop("2026-12-01T09:00:00Z", 99, 2870)});
  // R2 starts at the 99 and 2870 that R1's stop gives, so nothing changed between those two. R3
  // starts at 80, and 80 - 99 = -19 is the only change between runs.
  for (const auto& run : {InRun("R2", {Start("2026-12-01T10:00:00Z", 99, 2870),
                                       Stop("2026-12-01T11:00:00Z", 99, 2870)}),
                          InRun("R3", {Start("2026-12-01T12:00:00Z", 80, 2870),
                                       Stop("2026-12-01T13:00:00Z", 80, 2870)})}) {
    records.insert(records.end(), run.begin(), run.end());
  }
  Tally tally = TallyOf(records);
  tally.SetNow(80, 2870, Serving::Stopped);
  const std::vector<Break> breaks = tally.TakeBreaks();
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].line, 2);
  EXPECT_EQ(breaks[0].problem,
            "run R1 stops at 99 sheets and 2870 ink units, where its own records add up to 100 "
            "sheets and 3000 ink units");
  const std::string text = SummaryText(tally);
  // The accounts are not bent to fit the break: 100 - 19 = 81 is expected where the last stop says
  // 80, and 3000 where it says 2870. The sheet and the 130 ink units R1 lost stay visible as that
  // difference.
  EXPECT_EQ(text.substr(text.find("  skipped:")),
            "  skipped: 0 malformed lines\n"
            "  breaks:  1 record that breaks the accounts, named on standard error\n"
            "  paper:   100 at the first start - 19 between runs + 0 added - 0 used = 81; last "
            "stop 80; paper.txt 80\n"
            "  ink:     3000 at the first start + 0 added - 0 used = 3000; last stop 2870; ink.txt "
            "2870\n");
  EXPECT_EQ(json::parse(SummaryJson(tally).dump())["all"]["breaks"], 1);
}

// Insert says whether the number is new. The order leaves a hole at 4 and fills it after 5, and
// the two ends of int are there because a step to the next or previous number would overflow.
TEST(ReportBreakTest, NumbersTakenOnce) {
  NumberSet numbers;
  for (const int n : {1, 2, 3, 5, 4, INT_MAX, INT_MIN, 0, -1, 10}) {
    EXPECT_TRUE(numbers.Insert(n)) << n;
  }
  // Each number is refused the second time, also those inserted out of order.
  for (const int n : {1, 2, 3, 4, 5, INT_MAX, INT_MIN, 0, -1, 10}) {
    EXPECT_FALSE(numbers.Insert(n)) << n;
  }
  // Neighbors of numbers already held are still new: 9 and 11 beside 10, and the numbers just
  // inside both ends of int. A set that joins close numbers into ranges must not swallow them.
  for (const int n : {6, 9, 11, INT_MAX - 1, INT_MIN + 1, -2}) EXPECT_TRUE(numbers.Insert(n)) << n;
}

// Control characters come out as \x and two hex digits and a backslash is doubled, while the two
// bytes of \xC3\xA9 pass unchanged. With a filter set, the text opens with the selection and
// leaves out the accounts, which need every record since the first start.
TEST(ReportTextTest, FiltersSaidAndNamesEscaped) {
  const std::vector<LogRecord> records = {
      Job("2026-12-01T09:00:00Z", "ev\x1b[2Jil", "a.txt", 1, 10, JobOutcome::Printed),
      Job("2026-12-01T09:00:01Z", "\xC3\xA9mile", "b\\c.txt", 1, 10, JobOutcome::Printed),
  };
  // Users are selected by their raw names, as the log holds them; escaping happens only when the
  // text is written.
  const Filter filter =
      Selecting(Utc("2026-12-01T00:00:00Z"), std::nullopt, {"ev\x1b[2Jil", "\xC3\xA9mile"});
  const Tally tally = TallyOf(InRun("R", records), filter, "dir\nname");
  // Padding goes by what is seen, not by bytes: the escaped name takes 11 columns and sets the
  // width, and \xC3\xA9 takes one column though it is two bytes.
  EXPECT_EQ(SummaryText(tally),
            "Jobs of ev\\x1b[2Jil, \xC3\xA9mile from 2026-12-01T00:00:00Z (refills not counted)\n"
            "\n"
            "User           Jobs  Printed  Canceled  Failed  Interrupted  Sheets     Ink\n"
            "ev\\x1b[2Jil       1        1         0       0            0       1      10\n"
            "\xC3\xA9mile             1        1         0       0            0       1      10\n"
            "in all            2        2         0       0            0       2      20\n"
            "\n"
            "dir\\x0aname\n"
            "  jobs:    2 jobs (2 sheets, 20 ink units used)\n"
            "  skipped: 0 malformed lines\n");
  // A single job's line is escaped like the totals, for the directory as well as the file; amounts
  // read used/planned.
  EXPECT_EQ(JobText("dir\nname", records[1], std::get<LoggedJob>(records[1].what)),
            "2026-12-01T09:00:01Z  dir\\x0aname  \xC3\xA9mile  printed  1/2 sheets  10/20 ink  "
            "b\\\\c.txt\n");
}

TEST(ReportTextTest, ColumnsAsWideAsTheirWidestCell) {
  // The seven digits of 1234567 are wider than the Ink column of the other tables, so its heading
  // and every row must move along by one.
  const Tally tally =
      TallyOf({Job("2026-12-01T09:00:00Z", "al", "a.txt", 12, 1234567, JobOutcome::Printed)});
  const std::string text = SummaryText(tally);
  // Cuts the text at the first empty line, which ends the table; the + 1 keeps the newline of the
  // last row.
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 1),
            "User      Jobs  Printed  Canceled  Failed  Interrupted  Sheets      Ink\n"
            "al           1        1         0       0            0      12  1234567\n"
            "in all       1        1         0       0            0      12  1234567\n");
}

// RFC 4180's quotes, and no cell that a spreadsheet would take for a formula
// or a terminal for a control sequence.
TEST(ReportCsvTest, FieldsQuotedAsRfc4180) {
  // Escaping comes first, so a newline turns into \x0a and needs no quotes. A field starting with
  // =, +, -, @, a tab or a carriage return gets a leading apostrophe, unless it is a plain number:
  // "-19" stays as it is, "-" becomes "'-". Quotes are for commas and quote marks, which are
  // doubled inside.
  struct Case {
    const char* field;
    const char* csv;
  } cases[] = {
      {"alice", "alice"},
      {"", ""},
      {"a b", "a b"},
      {"o,brien", "\"o,brien\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "two\\x0alines"},
      {"cr\r", "cr\\x0d"},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tname", "'\\x09name"},
      {"\rname", "'\\x0dname"},
      {"-19", "-19"},  // a number, no formula
      {"-", "'-"},
      {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.csv) << c.field;
}

TEST(ReportCsvTest, OneRowAUserADirectoryAndInAll) {
  std::vector<LogRecord> records = OneRun();
  // Job gives this record number 1 of run R, the same as alice's first job, so as it stands it
  // would count as a repeat.
  records.push_back(Job("2026-12-03T14:00:00Z", "o,brien", "x.txt", 1, 5, JobOutcome::Printed));
  // Numbering the whole list again makes the added job number 6, and all six are counted.
  records = InRun("R", records);
  Tally tally = TallyOf(records);
  // Stands for one malformed line, and shows as 1 in the last column of the "dir" and "all" rows.
  tally.Skip();
  // A user's row leaves the refill and skipped columns empty, not 0, as neither belongs to a user.
  // The "all" row has no name but keeps its comma, so every row has the same 13 columns. The added
  // job brings 6 + 1 = 7 sheets and 160 + 5 = 165 ink units.
  EXPECT_EQ(SummaryCsv(tally),
            "scope,name,jobs,printed,canceled,failed,interrupted,sheets_used,ink_used,refills,"
            "paper_added,ink_added,skipped\r\n"
            "user,alice,3,1,0,1,1,4,100,,,,\r\n"
            "user,bob,2,0,1,1,0,2,60,,,,\r\n"
            "user,\"o,brien\",1,1,0,0,0,1,5,,,,\r\n"
            "dir,room,6,2,1,2,1,7,165,1,20,0,1\r\n"
            "all,,6,2,1,2,1,7,165,1,20,0,1\r\n");
  // With a user selected the refill columns are empty even for the directory, telling "not
  // counted" from "none"; skipped lines are still counted, 0 in this new tally.
  const Tally alice = TallyOf(records, Selecting(std::nullopt, std::nullopt, {"alice"}));
  EXPECT_EQ(SummaryCsv(alice).substr(SummaryCsv(alice).find("dir,")),
            "dir,room,3,1,0,1,1,4,100,,,,0\r\n"
            "all,,3,1,0,1,1,4,100,,,,0\r\n");
}

TEST(ReportJsonTest, TotalsWithTheLogsNames) {
  Tally tally = TallyOf(OneRun());
  tally.SetNow(64, 840, Serving::Running);
  // Both sides are parsed from text into plain json, which compares objects by key and value, so
  // the order of the keys is not tested here.
  EXPECT_EQ(json::parse(SummaryJson(tally).dump()), json::parse(R"({
    "kind": "totals", "since": null, "until": null, "users_selected": [],
    "users": [
      {"user": "alice", "jobs": 3, "printed": 1, "canceled": 0, "failed": 1, "interrupted": 1,
       "sheets_used": 4, "ink_used": 100},
      {"user": "bob", "jobs": 2, "printed": 0, "canceled": 1, "failed": 1, "interrupted": 0,
       "sheets_used": 2, "ink_used": 60}],
    "dirs": [
      {"dir": "room", "problem": null, "jobs": 5, "printed": 1, "canceled": 1, "failed": 2,
       "interrupted": 1, "sheets_used": 6, "ink_used": 160, "refills": 1, "paper_added": 20,
       "ink_added": 0, "skipped": 0, "breaks": 0, "running": true, "owed": 0,
       "accounts": {
         "paper": {"first_start": 50, "between_runs": 0, "unaccounted": 0, "added": 20, "used": 6,
                   "expected": 64, "last_stop": 64, "file": 64},
         "ink": {"first_start": 1000, "between_runs": 0, "unaccounted": 0, "added": 0, "used": 160,
                 "expected": 840, "last_stop": 840, "file": 840}}}],
    "all": {"jobs": 5, "printed": 1, "canceled": 1, "failed": 2, "interrupted": 1,
            "sheets_used": 6, "ink_used": 160, "refills": 1, "paper_added": 20, "ink_added": 0,
            "skipped": 0, "breaks": 0}})"));

  // A filter: no accounts, and with a user no refills.
  const json filtered = json::parse(
      SummaryJson(TallyOf(OneRun(), Selecting(Utc("2026-12-02T00:00:00Z"), std::nullopt, {"bob"})))
          .dump());
  EXPECT_EQ(filtered["since"], "2026-12-02T00:00:00Z");
  EXPECT_EQ(filtered["users_selected"], json::array({"bob"}));
  // Comparing with nullptr asks for a JSON null: the keys are there, but with no figure that could
  // be taken for a zero.
  EXPECT_EQ(filtered["dirs"][0]["accounts"], nullptr);
  EXPECT_EQ(filtered["all"]["refills"], nullptr);
  // Bob's canceled job ended on 2026-12-01 at 23:59:59, a second before the filter begins, which
  // leaves d.txt.
  EXPECT_EQ(filtered["all"]["jobs"], 1);
}

// Covers a job that ran and one that never started, so the fields that may be unset are compared
// in both states.
TEST(ReportJsonTest, AJobIsItsRecordWithItsDirectoryAndLine) {
  for (const LogRecord& record :
       {Job("2026-12-01T09:00:00Z", "alice", "a.txt", 1, 10, JobOutcome::Printed),
        Job("2026-12-02T00:00:00Z", "bob", "b,c.txt", 0, 0, JobOutcome::SourceMissing, false)}) {
    const LoggedJob& job = std::get<LoggedJob>(record.what);
    json object = json::parse(JobJson("room", 7, record, job).dump());
    EXPECT_EQ(object["dir"], "room");
    EXPECT_EQ(object["line"], 7);
    // With the two added keys gone, the rest must equal the log's own line for the record, so a
    // field added to one form and not the other fails here.
    object.erase("dir");
    object.erase("line");
    EXPECT_EQ(object, json::parse(LogLine(record))) << job.file;
  }
  const LogRecord never =
      Job("2026-12-02T00:00:00Z", "bob", "b,c.txt", 0, 0, JobOutcome::SourceMissing, false);
  // The job was accepted five seconds before its record, which falls on the day before. The empty
  // fields are its start, its end and its output, followed by the outcome; 1 and 10 are planned, 0
  // and 0 used.
  EXPECT_EQ(JobCsv("room", 7, never, std::get<LoggedJob>(never.what)),
            "room,7,2026-12-02T00:00:00Z,R,1,bob,\"b,c.txt\",2026-12-01T23:59:55Z,,,1,10,0,0,,"
            "source missing\r\n");
}

}  // namespace
}  // namespace korvu

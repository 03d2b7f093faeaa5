// korvu-web's counts of a job log, read as the log grows: each record once,
// a line once its line feed is there, a log replaced or truncated counted
// afresh, and no more read at a time than asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "job_log_counts.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::TempDir;
using test::WriteFile;

const WallTime At{std::chrono::seconds(1'800'000'000)};

std::string JobLine(const std::string& user, JobOutcome outcome, int sheets, int ink) {
  LoggedJob job;
  job.number = 1;
  job.user = user;
  job.file = "a.txt";
  job.sheets = job.sheets_used = sheets;
  job.ink = job.ink_used = ink;
  job.outcome = outcome;
  return LogLine(LogRecord{At, "2027-01-15T08:00:00Z/4711", job});
}

std::string RefillLine(Supply supply, int added) {
  return LogLine(
      LogRecord{At, "2027-01-15T08:00:00Z/4711", LoggedRefill{1, supply, added, added, true}});
}

void Append(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "a");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(std::fclose(file), 0);
}

long long Printed(const JobLogReader& reader) { return reader.counts().all.jobs[0]; }

// `count` records of alice's printed jobs.
std::string PrintedJobs(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += JobLine("alice", JobOutcome::Printed, 1, 4);
  return text;
}

TEST(JobLogReaderTest, CountsEachRecordOnceAsTheLogGrows) {
  TempDir dir;
  const std::string log = dir / "jobs.log";
  JobLogReader reader(dir.path(), UserLabels::Off);
  reader.Read(LogReadBudget);
  EXPECT_TRUE(reader.whole()) << "no log: counted whole, as an empty one";
  EXPECT_EQ(reader.counts(), LogCounts{});

  const std::string start = LogLine(LogRecord{At, "r", LoggedStart{4711, "0.2.0", 100, 3000}});
  WriteFile(log, start + JobLine("alice", JobOutcome::Printed, 1, 4) +
                     RefillLine(Supply::Paper, 20) + RefillLine(Supply::Ink, 300) +
                     LogLine(LogRecord{At, "r", LoggedUnaccounted{99, 2700, 100, 2700}}) +
                     "not a record\n");
  EXPECT_TRUE(reader.Read(LogReadBudget));
  LogCounts expected;
  expected.all.jobs = {1, 0, 0, 0, 0};
  expected.all.sheets_used = 1;
  expected.all.ink_used = 4;
  expected.refills = {1, 1};
  expected.added = {20, 300};
  expected.skipped = 1;
  EXPECT_EQ(reader.counts(), expected);

  // Half a record: not counted until its line feed comes, and then once.
  const std::string canceled = JobLine("bob", JobOutcome::Canceled, 2, 30);
  Append(log, canceled.substr(0, 40));
  EXPECT_FALSE(reader.Read(LogReadBudget));
  Append(log, canceled.substr(40));
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_FALSE(reader.Read(LogReadBudget));
  expected.all.jobs = {1, 1, 0, 0, 0};
  expected.all.sheets_used = 3;
  expected.all.ink_used = 34;
  EXPECT_EQ(reader.counts(), expected);
  EXPECT_TRUE(reader.counts().users.empty()) << "no user labels asked for";

  // A line past the bound is one skipped line, held in no memory, and the
  // record after it counts.
  Append(log, std::string(LogLineLimit + 10, 'x') + "\n" +
                  JobLine("bob", JobOutcome::Interrupted, 0, 0));
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(reader.counts().skipped, 2);
  EXPECT_EQ(reader.counts().all.jobs[4], 1);
}

TEST(JobLogReaderTest, ReadsNoMoreThanTheBudgetAndMissesNothing) {
  TempDir dir;
  const std::string text = PrintedJobs(100);
  WriteFile(dir / "jobs.log", text);
  JobLogReader reader(dir.path(), UserLabels::Off);
  int reads = 0;
  do {
    reader.Read(100);
    ++reads;
  } while (reader.more() && reads < 10'000);
  EXPECT_EQ(reads, static_cast<int>((text.size() + 99) / 100));
  EXPECT_EQ(Printed(reader), 100);
  EXPECT_EQ(reader.counts().all.sheets_used, 100);
}

// logrotate moves the log away (a new one follows with the next record) or
// copies and truncates it: either way the log as it is now is counted.
TEST(JobLogReaderTest, ALogReplacedOrTruncatedIsCountedAfresh) {
  TempDir dir;
  const std::string log = dir / "jobs.log";
  const std::string one = JobLine("alice", JobOutcome::Printed, 1, 4);
  WriteFile(log, one + one + one);
  JobLogReader reader(dir.path(), UserLabels::Off);
  reader.Read(LogReadBudget);
  ASSERT_EQ(Printed(reader), 3);

  ASSERT_EQ(rename(log.c_str(), (dir / "jobs.log.1").c_str()), 0);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 0) << "moved away: none yet";
  Append(log, one);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 1);

  // Replaced by a longer file: its own records only, from its start.
  WriteFile(dir / "other", one + one + one + one + one);
  ASSERT_EQ(rename((dir / "other").c_str(), log.c_str()), 0);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 5);

  // Truncated in place, then written on.
  ASSERT_EQ(truncate(log.c_str(), 0), 0);
  Append(log, one + one);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 2);

  // A link in its place is not followed: the counts stay until a log is
  // there again.
  ASSERT_EQ(rename(log.c_str(), (dir / "jobs.log.2").c_str()), 0);
  ASSERT_EQ(symlink("jobs.log.1", log.c_str()), 0);
  EXPECT_FALSE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 2);
}

// Anybody who may write into the directory may make the log sparse: a hole
// of terabytes costs no read and none of the budget, and the records after
// it count. The hole is a line of NUL bytes like any other, too long.
TEST(JobLogReaderTest, HolesArePassedOverAsTheyAre) {
  TempDir dir;
  const std::string log = dir / "jobs.log";
  const std::string one = JobLine("alice", JobOutcome::Printed, 1, 4);
  WriteFile(log, one + "\n");
  constexpr off_t Tebibyte = off_t{1} << 40;
  ASSERT_EQ(truncate(log.c_str(), 15 * Tebibyte), 0);
  Append(log, "\n" + one);
  JobLogReader reader(dir.path(), UserLabels::Off);
  const auto start = std::chrono::steady_clock::now();
  reader.Read(LogReadBudget);
  EXPECT_FALSE(reader.more()) << "the hole cost no budget";
  EXPECT_TRUE(reader.whole());
  EXPECT_EQ(Printed(reader), 2);
  EXPECT_EQ(reader.counts().skipped, 2) << "the empty line and the hole";
  // The blocks of the file system that hold the records, and no more.
  EXPECT_LE(reader.last_read(), size_t{2} * 4096);

  // Grown by another hole while watched, then a record after it.
  ASSERT_EQ(truncate(log.c_str(), 16 * Tebibyte - (off_t{1} << 20)), 0);
  Append(log, "\n" + one);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A log copied over the one counted, in place (the same file, as cp leaves
// it) and no shorter: the bytes last counted differ, so it is counted afresh.
TEST(JobLogReaderTest, ALogRewrittenInPlaceIsCountedAfresh) {
  TempDir dir;
  const std::string log = dir / "jobs.log";
  WriteFile(log, JobLine("alice", JobOutcome::Printed, 1, 4) +
                     JobLine("alice", JobOutcome::Printed, 1, 4));
  JobLogReader reader(dir.path(), UserLabels::Off);
  reader.Read(LogReadBudget);
  ASSERT_EQ(Printed(reader), 2);
  const std::string other = JobLine("bob", JobOutcome::Canceled, 2, 30);
  std::string text;
  for (int i = 0; i < 3; ++i) text += other;
  const int fd = open(log.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  EXPECT_TRUE(reader.Read(LogReadBudget));
  EXPECT_EQ(Printed(reader), 0);
  EXPECT_EQ(reader.counts().all.jobs[1], 3);
  EXPECT_EQ(reader.counts().all.sheets_used, 6);
}

TEST(JobLogReaderTest, WholeOnlyOnceTheEndIsReached) {
  TempDir dir;
  const std::string text = PrintedJobs(10);
  WriteFile(dir / "jobs.log", text);
  JobLogReader reader(dir.path(), UserLabels::Off);
  reader.Read(text.size() / 2);
  EXPECT_TRUE(reader.more());
  EXPECT_FALSE(reader.whole());
  EXPECT_TRUE(reader.Read(text.size()));
  EXPECT_TRUE(reader.whole());
  // Counted afresh: not whole again until the new log's end.
  ASSERT_EQ(truncate((dir / "jobs.log").c_str(), 0), 0);
  WriteFile(dir / "jobs.log", text.substr(0, text.size() / 10) + text.substr(0, text.size() / 10));
  reader.Read(1);
  EXPECT_FALSE(reader.whole());
}

TEST(JobLogReaderTest, PerUserWhenAsked) {
  TempDir dir;
  WriteFile(dir / "jobs.log", JobLine("alice", JobOutcome::Printed, 1, 4) +
                                  JobLine("b\"o\\b", JobOutcome::Canceled, 2, 30) +
                                  JobLine("alice", JobOutcome::Printed, 3, 50));
  JobLogReader reader(dir.path(), UserLabels::On);
  reader.Read(LogReadBudget);
  const LogCounts& counts = reader.counts();
  ASSERT_EQ(counts.users.size(), 2u);
  EXPECT_EQ(counts.users.at("alice"), (JobTotals{{2, 0, 0, 0, 0}, 4, 54}));
  EXPECT_EQ(counts.users.at("b\"o\\b"), (JobTotals{{0, 1, 0, 0, 0}, 2, 30}));
  EXPECT_EQ(counts.all, (JobTotals{{2, 1, 0, 0, 0}, 6, 84}));

  // A log that names a user a line: past UserCountLimit, the rest in one.
  std::string many;
  for (size_t i = 0; i <= UserCountLimit; ++i) {
    many += JobLine("u" + std::to_string(i), JobOutcome::Printed, 1, 4);
  }
  WriteFile(dir / "jobs.log", many);
  JobLogReader crowded(dir.path(), UserLabels::On);
  while (crowded.Read(LogReadBudget) && crowded.more()) {
  }
  EXPECT_EQ(crowded.counts().users.size(), 10'000u);
  EXPECT_EQ(crowded.counts().other_users, (JobTotals{{1, 0, 0, 0, 0}, 1, 4}));
  EXPECT_EQ(crowded.counts().all.jobs[0], 10'001);
}

}  // namespace
}  // namespace korvu

// Where a resumed job goes on: the jobs a run left, read from the job log's
// end, and the printout text a job's charged lines made, against which its
// printout is kept or replaced.
#include "print/resume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rules/left_jobs.h"
#include "support/workdir.h"

namespace korvu {
namespace {

const WallTime At{std::chrono::seconds(1797948062)};

LogRecord Of(const std::string& run, LoggedJob job) { return LogRecord{At, run, std::move(job)}; }

LoggedJob Job(int number, JobOutcome outcome, int lines = 0, int sheets = 0, int ink = 0) {
  LoggedJob job;
  job.number = number;
  job.user = "al";
  job.file = std::to_string(number) + ".txt";
  job.lines_printed = lines;
  job.sheets_used = sheets;
  job.ink_used = ink;
  job.outcome = outcome;
  return job;
}

LogRecord Accepted(const std::string& run, int number, int lines_done = 0, int sheets_done = 0) {
  LoggedAdmission admission;
  admission.number = number;
  admission.user = "al";
  admission.file = std::to_string(number) + ".txt";
  admission.lines_done = lines_done;
  admission.sheets_done = sheets_done;
  return LogRecord{At, run, admission};
}

// The log from its end back, as start-up reads it: this run's start, then
// the killed run's stop and records.
TEST(LeftJobsTest, TheInterruptedJobsAfterTheLastOneEndedOtherwiseInQueueOrder) {
  LeftJobsInLog left("now");
  const std::vector<LogRecord> backwards = {
      LogRecord{At, "now", LoggedStart{}},
      LogRecord{At, "R", LoggedStop{"interrupted", 0, 0}},
      Of("R", Job(5, JobOutcome::Interrupted)),
      Of("R", Job(4, JobOutcome::Interrupted, 20, 1, 100)),
      Of("R", Job(3, JobOutcome::Printed)),
      Accepted("R", 5),
      Accepted("R", 4, 10, 1),                   // itself the next part of a job
      Of("R", Job(1, JobOutcome::Interrupted)),  // given up before job 3 printed
  };
  for (size_t i = 0; i < backwards.size(); ++i) {
    left.Take(backwards[i]);
    // Enough once job 3 has ended before them and job 4's accepted record,
    // the last one sought, is found.
    EXPECT_EQ(left.Enough(), i >= 6) << i;
  }
  EXPECT_EQ(left.run(), "R");
  const std::vector<LeftJob> jobs = left.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].ended.number, 4);
  EXPECT_EQ(jobs[0].Lines(), 30);
  EXPECT_EQ(jobs[0].Sheets(), 2);
  EXPECT_EQ(jobs[0].Ink(), 100);
  EXPECT_TRUE(jobs[0].SheetOwed()) << "30 lines printed and 2 sheets charged";
  EXPECT_EQ(jobs[1].ended.number, 5);
  EXPECT_FALSE(jobs[1].SheetOwed());
}

TEST(LeftJobsTest, AJobWithoutItsAcceptedRecordIsLeftWithoutOne) {
  LeftJobsInLog left("now");
  for (const LogRecord& record :
       {LogRecord{At, "R", LoggedStop{"interrupted", 0, 0}},
        Of("R", Job(1, JobOutcome::Interrupted)), LogRecord{At, "R", LoggedStart{}},
        Of("older", Job(7, JobOutcome::Interrupted))}) {
    if (!left.Enough()) left.Take(record);
  }
  const std::vector<LeftJob> jobs = left.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].accepted.has_value());
}

// A run killed as it started, before it took the jobs up, left them still.
TEST(LeftJobsTest, ARunThatDidNothingIsPassedOver) {
  LeftJobsInLog left("now");
  for (const LogRecord& record :
       {LogRecord{At, "R2", LoggedStop{"interrupted", 0, 0}}, LogRecord{At, "R2", LoggedStart{}},
        LogRecord{At, "R1", LoggedStop{"interrupted", 0, 0}},
        Of("R1", Job(2, JobOutcome::Interrupted, 3, 0, 12)), Accepted("R1", 2),
        Of("R1", Job(1, JobOutcome::Printed))}) {
    left.Take(record);
  }
  EXPECT_TRUE(left.Enough());
  EXPECT_EQ(left.run(), "R1");
  ASSERT_EQ(left.Jobs().size(), 1u);
  EXPECT_EQ(left.Jobs()[0].Lines(), 3);
}

// Pieces of fewer than 30 characters print as they are, with a blank line
// after each full sheet; what a kill may leave beyond the charged lines is
// at most the rest of what the engine writes before its next charge.
TEST(PrintedTextTest, TheChargedLinesAndWhatMayFollowThem) {
  struct Case {
    const char* name;
    int file_lines;
    int lines;
    bool sheet_owed;
    int charged_feeds;       // blank lines among the charged text
    std::string more_after;  // what may follow the charged text
  };
  const Case cases[] = {
      {"nothing printed", 3, 0, false, 0, "x\n"},
      {"between lines", 12, 3, false, 0, "x\n"},
      {"a line before its sheet's end", 12, 9, false, 0, "x\n\n"},
      {"a sheet charged", 12, 10, false, 1, "x\n"},
      {"a sheet's tenth line, its sheet not charged", 12, 10, true, 0, "\nx\n"},
      {"the last full sheet not charged", 20, 20, true, 1, "\n"},
      {"every line printed", 12, 12, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; i < c.file_lines; ++i) text += "x\n";
    std::FILE* source = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(source, nullptr);
    const PrintedSoFar printed = PrintedText(source, c.lines, c.sheet_owed);
    std::fclose(source);
    std::string charged;
    for (int i = 1; i <= c.lines; ++i) {
      charged += "x\n";
      if (i % 10 == 0 && (i < c.lines || !c.sheet_owed)) charged += "\n";
    }
    EXPECT_EQ(printed.charged, charged);
    EXPECT_EQ(static_cast<int>(printed.charged.size()) - 2 * c.lines, c.charged_feeds);
    EXPECT_EQ(printed.more, printed.charged + c.more_after);
  }
}

}  // namespace
}  // namespace korvu

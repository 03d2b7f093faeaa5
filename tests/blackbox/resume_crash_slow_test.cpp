// korvu --resume on every start of a run killed at random moments: jobs
// printing, queued, refills under way. At the end every job, followed part
// by part through the job log's "resumes" keys, has printed whole exactly
// once: its printouts, in the order of its parts, are its printout as a run
// never killed makes it, no line twice and none skipped, and the job log
// still adds up to the supply files.
//
// The moments come from a seeded generator: a failure prints the seed;
// KORVU_CRASH_SEED runs it with another one and KORVU_CRASH_KILLS sets how
// many kills it makes (scripts/soak runs many seeds).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rules/job_log_format.h"
#include "support/korvu_process.h"
#include "support/log_accounts.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// `count` numbered lines of fewer than 30 characters, and their printout: each
// line as it is, and a blank line after every tenth.
std::string Numbered(int count, const std::string& tag) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += tag + " " + std::to_string(i) + "\n";
  return text;
}
std::string PrintoutOf(int count, const std::string& tag) {
  std::string printed;
  for (int i = 1; i <= count; ++i) {
    printed += tag + " " + std::to_string(i) + "\n";
    if (i % 10 == 0) printed += "\n";
  }
  return printed;
}

TEST(ResumeCrashTest, KilledAndResumedEveryJobPrintsWholeOnce) {
  const unsigned seed = FromEnvironment("KORVU_CRASH_SEED", 20270101);
  const unsigned kills_wanted = FromEnvironment("KORVU_CRASH_KILLS", 12);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set KORVU_CRASH_SEED to run it again)");
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 300);
  std::uniform_int_distribution<int> kill_ms(0, 1500);
  std::uniform_int_distribution<int> percent(0, 99);

  StockedDir dir({.paper = "60", .ink = "2000"});
  WriteFile(dir / "long.txt", Numbered(25, "long"));   // 3 sheets
  WriteFile(dir / "short.txt", Numbered(4, "short"));  // 1 sheet

  for (unsigned kills = 0; kills < kills_wanted; ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills));
    KorvuProcess korvu(dir.path(), true, {}, {"--resume"});
    std::vector<std::string> lines;
    if (percent(random) < 70)
      lines.push_back(percent(random) < 50 ? "alice long.txt" : "alice short.txt");
    if (percent(random) < 40) lines.push_back("alice short.txt");
    if (std::stoi(ReadFile(dir / "paper.txt")) < 30) lines.push_back("Admin A4 30");
    for (const std::string& line : lines) {
      korvu.SendLine(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_ms(random)));
    korvu.Kill(SIGKILL);
    korvu.WaitForExit();
  }
  {
    // The last run prints what is left and ends at the end of its input.
    KorvuProcess korvu(dir.path(), true, {}, {"--resume"});
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(std::chrono::seconds(120)), 0) << korvu.Output();
  }
  ExpectLogAddsUp(dir.path(), 60, 2000);

  int jobs = 0;
  for (const ResumedJob& job : JobsByParts(dir.path())) {
    ++jobs;
    SCOPED_TRACE("job " + std::to_string(job.last.number) + " " + job.last.file);
    const std::string whole =
        job.last.file == "long.txt" ? PrintoutOf(25, "long") : PrintoutOf(4, "short");
    if (job.last.outcome == JobOutcome::Printed) {
      EXPECT_EQ(job.printed, whole);
    } else if (job.not_resumed == "no admission record") {
      // Killed between its queueing and its accepted record: never printed.
      EXPECT_EQ(job.lines_printed + job.sheets_used + job.ink_used, 0);
    } else {
      // Left at the very end for want of supplies, with what it printed a
      // beginning of its printout.
      EXPECT_EQ(job.not_resumed, "not covered") << OutcomeName(job.last.outcome);
      EXPECT_TRUE(whole.starts_with(job.printed)) << job.printed;
    }
  }
  int mid_job = 0;  // parts that went on after some lines
  std::istringstream log(ReadFile(dir / "jobs.log"));
  for (std::string line; std::getline(log, line);) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    const auto* accepted = record ? std::get_if<LoggedAdmission>(&record->what) : nullptr;
    mid_job += accepted != nullptr && accepted->lines_done > 0;
  }
  RecordProperty("jobs", jobs);
  RecordProperty("went_on_mid_job", mid_job);
  EXPECT_GT(mid_job, 0) << "no kill came while a job printed";
}

}  // namespace
}  // namespace korvu::test

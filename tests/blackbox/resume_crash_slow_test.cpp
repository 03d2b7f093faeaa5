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
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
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

unsigned FromEnvironment(const char* name, unsigned otherwise) {
  if (const char* text = std::getenv(name)) return std::strtoul(text, nullptr, 10);
  return otherwise;
}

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

using PartKey = std::pair<std::string, int>;  // run, job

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

  // The parts of each job, from the log: which part each goes on with.
  std::map<PartKey, LoggedJob> parts;
  std::set<PartKey> continued;
  std::set<PartKey> not_resumed;
  int mid_job = 0;  // parts that went on after some lines
  std::istringstream log(ReadFile(dir / "jobs.log"));
  for (std::string line; std::getline(log, line);) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    ASSERT_TRUE(record) << problem << ": " << line;
    if (const auto* accepted = std::get_if<LoggedAdmission>(&record->what)) {
      mid_job += accepted->lines_done > 0;
    } else if (const auto* job = std::get_if<LoggedJob>(&record->what)) {
      parts[{record->run, job->number}] = *job;
      if (job->resumes) continued.insert({job->resumes->run, job->resumes->number});
    } else if (const auto* unresumed = std::get_if<LoggedUnresumed>(&record->what)) {
      // Only a want of supplies stops a job from going on here, or a kill
      // between its queueing and its accepted record, before it printed.
      const LoggedJob& left = parts[{unresumed->left.run, unresumed->left.number}];
      if (unresumed->reason != "not covered") {
        EXPECT_EQ(unresumed->reason, "no admission record") << line;
        EXPECT_EQ(left.lines_printed + left.sheets_used + left.ink_used, 0) << line;
      }
      not_resumed.insert({unresumed->left.run, unresumed->left.number});
    }
  }
  int jobs = 0;
  for (const auto& [key, last] : parts) {
    if (continued.count(key) != 0) continue;  // not a job's last part
    ++jobs;
    SCOPED_TRACE("job " + std::to_string(key.second) + " of " + key.first + " " + last.file);
    // Its parts, first to last, and the printouts they wrote, each once.
    std::vector<const LoggedJob*> chain{&last};
    while (chain.back()->resumes) {
      const auto before = parts.find({chain.back()->resumes->run, chain.back()->resumes->number});
      ASSERT_NE(before, parts.end()) << "a part goes on with no part";
      chain.push_back(&before->second);
    }
    std::string printed;
    std::vector<std::string> outputs;
    for (auto part = chain.rbegin(); part != chain.rend(); ++part) {
      const std::string& output = (*part)->output;
      if (!output.empty() && (outputs.empty() || outputs.back() != output)) {
        outputs.push_back(output);
        printed += ReadFile(dir / output);
      }
    }
    const bool is_long = last.file == "long.txt";
    if (last.outcome == JobOutcome::Printed) {
      EXPECT_EQ(printed, is_long ? PrintoutOf(25, "long") : PrintoutOf(4, "short"));
    } else {
      // Left at the very end only for want of supplies, with what it printed
      // a beginning of its printout.
      EXPECT_EQ(last.outcome, JobOutcome::Interrupted);
      EXPECT_TRUE(not_resumed.count(key) != 0) << OutcomeName(last.outcome);
      EXPECT_TRUE((is_long ? PrintoutOf(25, "long") : PrintoutOf(4, "short")).starts_with(printed))
          << printed;
    }
  }
  RecordProperty("jobs", jobs);
  RecordProperty("went_on_mid_job", mid_job);
  EXPECT_GT(mid_job, 0) << "no kill came while a job printed";
}

}  // namespace
}  // namespace korvu::test

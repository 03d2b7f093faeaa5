// korvu --resume through the real program: a run is killed while its first
// job prints with two more queued, and the next start prints on: every
// printout holds each job's lines exactly once, the supply files hold what a
// run never killed leaves, and the job log adds up, with each job one job
// to korvu-report. Then what stops a job from going on, each with its
// reason: its file changed, removed or replaced by a link, its printout
// removed, the supplies edited down.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/korvu_process.h"
#include "support/log_accounts.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// `count` numbered lines of fewer than 30 characters, and their printout:
// each line as it is, and a blank line after every tenth.
std::string Numbered(int count, const std::string& tag) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += tag + " line " + std::to_string(i) + "\n";
  return text;
}
std::string PrintoutOf(const std::string& text) {
  std::string printed;
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    printed += text.substr(at, feed - at + 1);
    at = feed + 1;
    if (++lines % 10 == 0) printed += "\n";
  }
  return printed;
}

int Count(const std::string& text, const std::string& what) {
  int found = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++found;
  return found;
}

// A print room with the three jobs' files.
std::unique_ptr<StockedDir> Room() {
  auto dir = std::make_unique<StockedDir>();
  WriteFile(*dir / "a.txt", Numbered(25, "a"));  // 3 sheets, 166 ink units
  WriteFile(*dir / "b.txt", Numbered(3, "b"));   // 1 sheet, 18
  WriteFile(*dir / "c.txt", Numbered(12, "c"));  // 2 sheets, 75
  return dir;
}

class ResumeTest : public ::testing::Test {
 protected:
  // Starts a run, queues the three jobs and kills it with SIGKILL once the
  // first has printed `lines` lines or more (its second sheet under way).
  void KillWhileFirstPrints(int lines) {
    KorvuProcess korvu(dir_->path());
    for (const char* line : {"alice a.txt", "alice b.txt", "alice c.txt"}) {
      // The request before may still be ending: sent again until taken.
      size_t mark = korvu.Mark();
      for (int attempt = 0; korvu.Ask(line).find("Please try again later") != std::string::npos;
           ++attempt) {
        ASSERT_LT(attempt, 1000) << "never taken: " << line;
        mark = korvu.Mark();
      }
      ASSERT_TRUE(korvu.WaitForOutput("current ti = ", mark)) << line;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::vector<std::string> names = ListDir(*dir_ / "Print");
      if (!names.empty() && Count(ReadFile(*dir_ / "Print/" + names[0]), "a line") >= lines) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first job never got that far";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    korvu.Kill(SIGKILL);
    korvu.WaitForExit();
  }

  // Runs `korvu --resume` until the end of its input has drained the queue;
  // what it printed.
  std::string Resume() {
    KorvuProcess korvu(dir_->path(), true, {}, {"--resume"});
    korvu.CloseInput();
    EXPECT_EQ(korvu.WaitForExit(std::chrono::seconds(60)), 0);
    return korvu.Output();
  }

  // The printouts, in the order of their names (their start times).
  std::vector<std::string> Printouts() {
    std::vector<std::string> texts;
    for (const std::string& name : ListDir(*dir_ / "Print")) {
      texts.push_back(ReadFile(*dir_ / "Print/" + name));
    }
    return texts;
  }

  std::unique_ptr<StockedDir> room_ = Room();
  StockedDir* dir_ = room_.get();
};

TEST_F(ResumeTest, AKilledRunsJobsPrintOnOnceEachAndTheAccountsAddUp) {
  ASSERT_NO_FATAL_FAILURE(KillWhileFirstPrints(12));
  const std::string console = Resume();
  EXPECT_NE(console.find("korvu: resumed 3 jobs of the last run: alice a.txt from line "),
            std::string::npos)
      << console;
  EXPECT_NE(console.find(" of 25, alice b.txt, alice c.txt\n"), std::string::npos) << console;
  // No request was typed: the resumed jobs' traces are the scheduler's.
  EXPECT_EQ(console.find("Preprocess Success"), std::string::npos) << console;

  // The first job's printout was continued in place, whole.
  EXPECT_EQ(Printouts(),
            (std::vector<std::string>{PrintoutOf(Numbered(25, "a")), PrintoutOf(Numbered(3, "b")),
                                      PrintoutOf(Numbered(12, "c"))}));
  // As a run never killed: 6 sheets, 166 + 18 + 75 ink units.
  EXPECT_EQ(ReadFile(*dir_ / "paper.txt"), "94");
  EXPECT_EQ(ReadFile(*dir_ / "ink.txt"), "2741");
  ExpectLogAddsUp(dir_->path(), 100, 3000);

  const ProgramRun report = RunProgram({KORVU_REPORT_BINARY, "."}, dir_->path());
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(
      report.out.find("alice        3        3         0       0            0       6     259"),
      std::string::npos)
      << report.out;
}

// The start the notice asks for still finds them: a run that did nothing is
// passed over.
TEST_F(ResumeTest, WithoutResumeTheJobsLeftAreNamedAndNotPrinted) {
  ASSERT_NO_FATAL_FAILURE(KillWhileFirstPrints(2));
  KorvuProcess korvu(dir_->path());
  EXPECT_TRUE(korvu.WaitForOutput(
      "korvu: the last run left 3 jobs unprinted: alice a.txt, alice b.txt, alice c.txt "
      "(start with --resume to print them)\n"));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(ListDir(*dir_ / "Print").size(), 1u);
  const std::string console = Resume();
  EXPECT_NE(console.find("korvu: resumed 3 jobs of the last run: alice a.txt"), std::string::npos)
      << console;
  EXPECT_EQ(ListDir(*dir_ / "Print").size(), 3u);
  // Once they are printed, nothing is left.
  EXPECT_EQ(Resume().find("korvu: resumed"), std::string::npos);
}

TEST_F(ResumeTest, WhatStopsAJobFromGoingOnIsNamed) {
  struct Case {
    const char* name;
    void (*change)(const StockedDir& dir);
    const char* said;  // on standard error
    size_t printouts;  // in ./Print at the end
  };
  const Case cases[] = {
      {"the file changed",
       [](const StockedDir& dir) { WriteFile(dir / "a.txt", Numbered(25, "A")); },
       "korvu: not resumed: alice a.txt (source changed)\n", 3},
      {"the file removed", [](const StockedDir& dir) { unlink((dir / "a.txt").c_str()); },
       "korvu: not resumed: alice a.txt (source missing)\n", 3},
      {"the file replaced by a link to its copy",
       [](const StockedDir& dir) {
         WriteFile(dir / "copy.txt", ReadFile(dir / "a.txt"));
         unlink((dir / "a.txt").c_str());
         ASSERT_EQ(symlink("copy.txt", (dir / "a.txt").c_str()), 0);
       },
       "korvu: not resumed: alice a.txt (source changed)\n", 3},
      {"the supplies edited down below the first job's rest",
       [](const StockedDir& dir) { WriteFile(dir / "paper.txt", "1"); },
       "korvu: not resumed: alice a.txt (not covered), alice c.txt (not covered)\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    room_ = Room();
    dir_ = room_.get();
    ASSERT_NO_FATAL_FAILURE(KillWhileFirstPrints(2));
    c.change(*dir_);
    const std::string console = Resume();
    EXPECT_NE(console.find(c.said), std::string::npos) << console;
    EXPECT_EQ(ListDir(*dir_ / "Print").size(), c.printouts) << console;
    const std::string log = ReadFile(*dir_ / "jobs.log");
    EXPECT_NE(log.find(R"("kind":"unresumed")"), std::string::npos) << log;
  }
}

TEST_F(ResumeTest, ARemovedPrintoutGetsANewOneWithTheRest) {
  ASSERT_NO_FATAL_FAILURE(KillWhileFirstPrints(12));
  const std::vector<std::string> names = ListDir(*dir_ / "Print");
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(unlink((*dir_ / "Print/" + names[0]).c_str()), 0);
  Resume();
  const std::vector<std::string> printed = Printouts();
  ASSERT_EQ(printed.size(), 3u);
  // The first job's rest only: from a line after its tenth, to its last.
  EXPECT_EQ(printed[0].find("a line 1\n"), std::string::npos) << printed[0];
  EXPECT_TRUE(PrintoutOf(Numbered(25, "a")).ends_with(printed[0])) << printed[0];
  EXPECT_TRUE(printed[0].ends_with("a line 25\n")) << printed[0];
  ExpectLogAddsUp(dir_->path(), 100, 3000);
}

}  // namespace
}  // namespace korvu::test

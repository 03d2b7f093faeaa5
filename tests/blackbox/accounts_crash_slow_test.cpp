// The accounts of a working directory stay exact however often Korvu is
// killed: the supplies at the first start, plus what the refill records
// added, less what the job records used, are what "paper.txt" and "ink.txt"
// hold at the end. Korvu is killed with SIGKILL at random moments of a busy
// second or so: jobs printing, cancels, refills, refusals of both kinds, and
// now and then a run ends of its own instead. Every run must then read, in
// the log, as a start, its records and a stop whose numbers the next start
// shows, with no record written twice.
//
// The moments come from a seeded generator: a failure prints the seed, and
// KORVU_CRASH_SEED runs the test with another one; KORVU_CRASH_KILLS sets
// how many kills it makes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rules/board_format.h"
#include "rules/job_log_format.h"
#include "support/korvu_process.h"
#include "support/log_accounts.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

int SupplyIn(const std::string& path) { return std::stoi(ReadFile(path)); }

TEST(AccountsCrashTest, KilledAtRandomMomentsTheJobLogAddsUpToTheSupplyFiles) {
  const unsigned seed = FromEnvironment("KORVU_CRASH_SEED", 20261224);
  const unsigned kills_wanted = FromEnvironment("KORVU_CRASH_KILLS", 30);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set KORVU_CRASH_SEED to run it again)");
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 400);
  std::uniform_int_distribution<int> kill_ms(0, 1500);
  std::uniform_int_distribution<int> percent(0, 99);

  StockedDir dir({.paper = "40", .ink = "1500"});
  WriteFile(dir / "job.txt", Lines(25, "abc"));    // 3 sheets, 75 units
  WriteFile(dir / "short.txt", Lines(4, "ab#"));   // 1 sheet
  WriteFile(dir / "big.txt", Lines(990, "abcd"));  // 99 sheets: refused for paper
  const int first_paper = 40, first_ink = 1500;

  unsigned kills = 0;
  for (int round = 0; kills < kills_wanted || round == 0; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int paper = SupplyIn(dir / "paper.txt");
    const int ink = SupplyIn(dir / "ink.txt");
    auto korvu = std::make_unique<KorvuProcess>(dir.path());
    // What the operator asks of this run, in a random order of the kinds.
    std::vector<std::string> lines;
    const int roll = percent(random);
    lines.push_back(roll < 50 ? "alice job.txt" : "alice short.txt");
    if (percent(random) < 40) lines.push_back("alice short.txt");
    if (percent(random) < 30) lines.push_back("cancel");
    if (paper < 30) lines.push_back("Admin A4 " + std::to_string(std::min(25, 100 - paper)));
    if (ink < 1000) lines.push_back("Admin Ink " + std::to_string(std::min(250, 3000 - ink)));
    if (percent(random) < 20) lines.push_back("Admin A4 500");  // refused: no room
    if (percent(random) < 20) lines.push_back("alice big.txt");
    if (percent(random) < 20) lines.push_back("alice job.txt");
    std::shuffle(lines.begin() + 1, lines.end(), random);
    for (const std::string& line : lines) {
      korvu->SendLine(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_ms(random)));
    if (percent(random) < 10) {
      // Now and then a run ends of its own: its stop is its own record.
      korvu->Kill(SIGINT);
      EXPECT_EQ(korvu->WaitForExit(std::chrono::seconds(60)), 0);
    } else {
      korvu->Kill(SIGKILL);
      korvu->WaitForExit();
      RecordProperty("kills", static_cast<int>(++kills));
    }
    korvu.reset();
  }
  // A last run notes the killed one, and ends at the end of its input.
  {
    KorvuProcess korvu(dir.path());
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(), 0);
  }

  const WorkCut cut = ExpectLogAddsUp(dir.path(), first_paper, first_ink);
  RecordProperty("jobs_cut", cut.jobs);
  RecordProperty("refills_cut", cut.refills);
  if (kills >= 20) {
    EXPECT_GT(cut.jobs, 0) << "no kill came while a job printed";
    EXPECT_GT(cut.refills, 0) << "no kill came while a refill ran";
  }
}

}  // namespace
}  // namespace korvu::test

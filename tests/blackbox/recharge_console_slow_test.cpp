// Refills in real seconds: one step a second, and the end of input waits for
// a refill that runs.
#include <gtest/gtest.h>

#include <chrono>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using Clock = std::chrono::steady_clock;

// The 25 sheets go in as 10, 10 and 5, so 75 becomes 85, 95 and then 100. The board's first line
// is the ink, its second the paper.
TEST(RechargeSlowTest, PaperStepsOneSecondApart) {
  TempDir dir;
  WriteFile(dir / "paper.txt", "75");
  WriteFile(dir / "ink.txt", "0");
  KorvuProcess korvu(dir.path());
  korvu.SendLine("Admin A4 25 sheets");
  std::vector<Clock::time_point> seen;
  for (const char* board : {"0\n85\n0\n0\nRecharging\n", "0\n95\n0\n0\nRecharging\n",
                            "0\n100\n0\n0\nwaiting\nRecharging is done"}) {
    ASSERT_TRUE(korvu.WaitForBoard([&](const std::string& b) { return b == board; })) << board;
    seen.push_back(Clock::now());
  }
  // The times are when this test saw each board, and a late sighting of one shortens the gap to
  // the next; hence 900 ms, not 1000.
  EXPECT_GE(seen[1] - seen[0], std::chrono::milliseconds(900));
  EXPECT_GE(seen[2] - seen[1], std::chrono::milliseconds(900));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
}

TEST(RechargeSlowTest, RefillInProgressRefusesAnotherAndEndOfInputWaitsForIt) {
  TempDir dir;
  WriteFile(dir / "ink.txt", "2950");
  KorvuProcess korvu(dir.path());
  korvu.SendLine("Admin ink 50");
  ASSERT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "2950\n0\n0\n0\nRecharging\n"; }));
  // The running refill is of ink and this request is for paper: one refill at a time holds across
  // both supplies.
  EXPECT_EQ(korvu.Ask("Admin A4 5"), "Printer is charging now\n\n");
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "3000");
  EXPECT_EQ(korvu.Board(), "3000\n0\n0\n0\nwaiting\nRecharging is done.");
}

}  // namespace
}  // namespace korvu::test

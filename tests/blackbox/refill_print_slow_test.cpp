// A refill while a job prints: the job waits before its next line for the
// whole refill, then goes on in the same output file, and the supplies end
// right to the unit.
#include <gtest/gtest.h>

#include <optional>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The board as parsed; nothing for a board caught missing or malformed.
std::optional<Board> Parsed(const std::string& text) { return ParseBoard(text).board; }

TEST(RefillDuringPrintTest, JobPausesAndCompletesInTheSameFile) {
  StockedDir dir({.paper = "90", .ink = "2900"});
  WriteFile(dir / "a.txt", Lines(20, "ab"));
  KorvuProcess korvu(dir.path());

  korvu.SendLine("alice a.txt");
  // Ten lines printed; the first sheet's second runs.
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "2880\n90\n0\n1\nprinting\nalice\n2\n40\n0\n"; }));
  EXPECT_EQ(korvu.Ask("Admin A4 10"), "");
  // While the refill runs, no line prints.
  ASSERT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    const std::optional<Board> board = Parsed(b);
    return board && board->state == "Recharging";
  }));
  std::string printed_during_refill;
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = korvu.Board();
    const std::optional<Board> board = Parsed(text);
    if (!board || board->state != "Recharging") return board.has_value();
    if (board->ink != 2880) printed_during_refill = text;
    return false;
  }));
  EXPECT_EQ(printed_during_refill, "");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n"));
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "2860\n98\n0\n0\nwaiting\nRecharging is done"; }));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "98");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2860");
  const std::vector<std::string> outputs = ListDir(dir / "Print");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(ReadFile(dir / ("Print/" + outputs[0])),
            Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n");
}

}  // namespace
}  // namespace korvu::test

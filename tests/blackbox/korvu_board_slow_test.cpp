// The korvu-board binary in a real terminal (tmux) beside a korvu that prints
// and refills: what the status record adds to the screen, as a new user sees
// it. Real seconds: a job of three sheets and a refill of three steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/tmux_pane.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The first row that starts with `prefix`, or "".
std::string RowStarting(const std::vector<std::string>& rows, const std::string& prefix) {
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const std::string& text) { return text.starts_with(prefix); });
  return row == rows.end() ? "" : *row;
}

TEST(BoardLiveSlowTest, ShowsTheFileThatPrintsAndTheRefillsSecondsLeft) {
  StockedDir dir({.paper = "60"});
  // 3 sheets of 130 ink units; a second of printing after each.
  WriteFile(dir / "report 1.txt", Lines(30, "a line of the job"));
  KorvuProcess korvu(dir.path());
  TmuxPane pane({KORVU_BOARD_BINARY, "--dir", dir.path()}, 80, 24);
  ASSERT_TRUE(pane.WaitForRow(2, "State     waiting"));

  korvu.SendLine("alice report 1.txt");
  // Its ink is charged line by line, its sheet at the sheet's end.
  const std::set<std::string> printing = {
      "Printing  report 1.txt for alice: 0 of 3 sheets, 130 of 390 ink units used",
      "Printing  report 1.txt for alice: 1 of 3 sheets, 260 of 390 ink units used",
      "Printing  report 1.txt for alice: 2 of 3 sheets, 390 of 390 ink units used"};
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) { return printing.contains(RowStarting(rows, "Printing  ")); },
      "the file that prints"));
  EXPECT_NE(
      RowStarting(pane.Rows(), "   0  alice             report 1.txt               3     390  "),
      "");

  // The refill runs 10 sheets a second; the job waits for it.
  korvu.SendLine("Admin A4 30");
  const std::set<std::string> refilling = {
      "Refilling paper, Admin A4 30: 0 of 30 sheets added, 3 s left",
      "Refilling paper, Admin A4 30: 10 of 30 sheets added, 2 s left",
      "Refilling paper, Admin A4 30: 20 of 30 sheets added, 1 s left"};
  EXPECT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) { return refilling.contains(RowStarting(rows, "Refilling ")); },
      "the refill's seconds left"));

  // Both done and the job out of the queue: it is the last one, and the
  // headroom is what is on hand.
  EXPECT_TRUE(pane.WaitForScreen(
      [&](const auto& rows) {
        return RowStarting(rows, "          alice") ==
                   "          alice             report 1.txt               3     390  printed" &&
               RowStarting(rows, "Headroom") == "Headroom  87 sheets, 2610 ink units, 5 free slots";
      },
      "the job among the last ones and the paper refilled"));
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(RowStarting(rows, "Queue"), "Queue     empty");
  EXPECT_EQ(RowStarting(rows, "Printing"), "");
  EXPECT_EQ(RowStarting(rows, "Refilling"), "");
}

}  // namespace
}  // namespace korvu::test

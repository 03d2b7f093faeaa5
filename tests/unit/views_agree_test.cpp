// Every view of a printer over the same snapshots: korvu-board's screen,
// korvu-web's card and JSON, and korvu-measure's verdict say the same
// headroom and the same seconds left, to the unit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board_screen.h"
#include "common/printer_snapshot.h"
#include "measure_report.h"
#include "support/status_fixtures.h"
#include "web_render.h"

namespace korvu {
namespace {

constexpr long long Second = 1'800'000'000;

// The snapshot of a directory whose serving Korvu wrote `record` (its
// figures those of `board`, with the ink each job used) just after `board`.
PrinterSnapshot FromRecord(const Board& board, const std::vector<int>& ink_used,
                           std::optional<StatusRefill> refill = std::nullopt) {
  StatusRecord record = test::RecordWithBoard(board, 4711, WallTime(std::chrono::seconds(Second)));
  record.refill = refill;
  for (size_t i = 0; i < record.queue.size(); ++i) record.queue[i].ink_used = ink_used.at(i);
  PrinterSnapshot snapshot{"demo"};
  BoardRead read;
  read.found = BoardFound::Board;
  read.board = board;
  read.modified = {Second, 0};
  Update(snapshot, StatusRead{record, "", {Second, 1}}, read, {Serving::Running, 4711, ""});
  EXPECT_EQ(snapshot.source(), SnapshotSource::Record);
  return snapshot;
}

PrinterSnapshot FromBoard(const Board& board) {
  return PrinterSnapshot{"demo", board, "2027-01-15 08:00:00", "", Serving::Running};
}

std::string Line(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.starts_with(start)) return line;
  }
  return "";
}

TEST(ViewsAgreeTest, HeadroomAndSecondsLeft) {
  const Board printing{2680, 88, 0, 2, "printing", {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}}, ""};
  const Board short_of_paper{2680, 1, 0, 2, "printing", {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}},
                             ""};
  struct Case {
    const char* name;
    PrinterSnapshot snapshot;
    long long paper, ink;  // the headroom, below 0 when short
    long long seconds;     // of printing left in all
    const char* screen;    // korvu-board's headroom line
    const char* card;      // the card's
  };
  const Case cases[] = {
      // The board does not tell the ink alice has used: all of it counts.
      {"from the board", FromBoard(printing), 85, 2555, 3,
       "Headroom  85 sheets, at least 2555 ink units, 3 free slots",
       "<dt>For new jobs</dt><dd>85 sheets, at least 2555 ink units, 3 free slots"},
      {"from the record", FromRecord(printing, {50, 0}), 85, 2605, 3,
       "Headroom  85 sheets, 2605 ink units, 3 free slots",
       "<dt>For new jobs</dt><dd>85 sheets, 2605 ink units, 3 free slots"},
      // The head job waits out the refill's 4 seconds.
      {"a refill under way",
       FromRecord(printing, {50, 0}, StatusRefill{1, Supply::Ink, 300, 100, 4, std::nullopt}), 85,
       2605, 7, "Headroom  85 sheets, 2605 ink units, 3 free slots",
       "<dt>For new jobs</dt><dd>85 sheets, 2605 ink units, 3 free slots"},
      {"short of paper", FromRecord(short_of_paper, {50, 0}), -2, 2605, 3,
       "Headroom  0 sheets (short by 2), 2605 ink units, 3 free slots",
       "<dt>For new jobs</dt><dd>0 sheets (short by 2), 2605 ink units, 3 free slots"},
  };
  for (const Case& c : cases) {
    const Board& board = *c.snapshot.board;
    // korvu-board
    const std::vector<std::string> screen = RenderBoard(c.snapshot, 80, 24);
    EXPECT_EQ(Line(screen, "Headroom"), c.screen) << c.name;
    EXPECT_EQ(Line(screen, "Queue"),
              "Queue     2 of 5 slots, " + std::to_string(c.seconds) + " s of printing left")
        << c.name;
    // korvu-web
    const Printer printer{"east", c.snapshot, LogCounts{}};
    const nlohmann::json json = PrinterJson(printer);
    const bool exact = c.snapshot.record.has_value();
    EXPECT_EQ(json["headroom"]["paper"], exact ? std::max(0LL, c.paper) : c.paper) << c.name;
    EXPECT_EQ(json["headroom"]["ink"], c.ink) << c.name;
    if (exact) {
      EXPECT_EQ(json["headroom"]["paper_short"], std::max(0LL, -c.paper)) << c.name;
    }
    EXPECT_EQ(json["board"]["seconds_left"], c.seconds) << c.name;
    const std::string html = CardsHtml({printer});
    EXPECT_NE(html.find(c.card), std::string::npos) << c.name << html;
    EXPECT_NE(html.find(std::to_string(c.seconds) + " s of printing left"), std::string::npos)
        << c.name;
    // korvu-measure, with supply files that hold the board's numbers: a
    // file of the headroom fits, a sheet or an ink unit more does not.
    const DirState state{"demo", c.snapshot, "", Supplies{board.paper, board.ink}};
    const auto verdict = [&](long long sheets, long long ink) {
      return AdmissionOf(state, Measurement{1, static_cast<int>(sheets), static_cast<int>(ink)})
          .verdict;
    };
    if (c.paper > 0) {
      EXPECT_EQ(verdict(c.paper, c.ink), Verdict::Accept) << c.name;
      EXPECT_EQ(verdict(c.paper + 1, c.ink), Verdict::PaperLow) << c.name;
      EXPECT_EQ(verdict(c.paper, c.ink + 1), Verdict::InkLow) << c.name;
    } else {
      EXPECT_EQ(verdict(1, 1), Verdict::PaperLow) << c.name;
    }
    EXPECT_EQ(AdmissionOf(state, Measurement{}).exact, exact) << c.name;
  }
}

}  // namespace
}  // namespace korvu

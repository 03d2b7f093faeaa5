// What a board leaves for new work, by the server's admission and refill rules.
#include "common/headroom.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvu {
namespace {

Board BoardWith(int ink, int paper, int top, std::vector<BoardJob> jobs) {
  Board board;
  board.ink = ink;
  board.paper = paper;
  board.top = top;
  board.end = static_cast<int>(jobs.size());
  board.state = "printing";
  board.jobs = std::move(jobs);
  return board;
}

PrinterSnapshot FromBoard(Board board) { return PrinterSnapshot{"demo", std::move(board)}; }

// A snapshot from `record`, whose board is `board`.
PrinterSnapshot FromRecord(Board board, StatusRecord record) {
  return PrinterSnapshot{"demo", std::move(board), "", "", Serving::Running, std::move(record)};
}

TEST(HeadroomTest, Cases) {
  struct Case {
    const char* name;
    Board board;
    Headroom expected;
  };
  const BoardJob five{"u", 2, 30, 0};
  const Case cases[] = {
      {"empty, full supplies", BoardWith(3000, 100, 0, {}), {100, 3000, true, 5, 0, 0}},
      {"empty, nothing on hand", BoardWith(0, 0, 0, {}), {0, 0, true, 5, 100, 3000}},
      // The head job has printed 1 of its 3 sheets: 2 are still needed. Its ink
      // used is not on the board, so all 70 count and the ink is a bound.
      {"a job half done",
       BoardWith(2950, 99, 0, {{"alice", 3, 70, 1}}),
       {97, 2880, false, 4, 1, 50}},
      {"five jobs",
       BoardWith(1000, 50, 0, std::vector<BoardJob>(5, five)),
       {40, 850, false, 0, 50, 2000}},
      // Slot 0 has ended (top 1) and counts in full until the shift, as the
      // admission counts it; slot 1 has not begun.
      {"a job ended and not yet shifted",
       BoardWith(100, 10, 1, {{"alice", 2, 20, 2}, {"bob", 1, 10, 0}}),
       {7, 70, false, 3, 90, 2900}},
      {"a job ended, the last one",
       BoardWith(100, 10, 1, {{"alice", 2, 20, 2}}),
       {8, 80, true, 4, 90, 2900}},
      // The console takes a refill of 1 to the capacity, whatever room is left.
      {"negative supplies", BoardWith(-5, -2, 0, {}), {-2, -5, true, 5, 100, 3000}},
      {"the lowest supplies a board holds",
       BoardWith(INT_MIN, INT_MIN, 0, {}),
       {INT_MIN, INT_MIN, true, 5, 100, 3000}},
      // No job larger than the printer holds is admitted: a supply file set
      // above its capacity by hand leaves no more for new jobs.
      {"more than the capacity", BoardWith(3100, 120, 0, {}), {100, 3000, true, 5, -20, -100}},
      {"more than the capacity, less what the queue needs",
       BoardWith(3100, 120, 0, {{"alice", 30, 200, 0}}),
       {90, 2900, false, 4, -20, -100}},
  };
  for (const Case& c : cases) {
    const Headroom h = HeadroomOf(FromBoard(c.board));
    EXPECT_EQ(h.paper, c.expected.paper) << c.name;
    EXPECT_EQ(h.ink, c.expected.ink) << c.name;
    EXPECT_EQ(h.ink_exact, c.expected.ink_exact) << c.name;
    EXPECT_EQ(h.free_slots, c.expected.free_slots) << c.name;
    EXPECT_EQ(h.paper_refill, c.expected.paper_refill) << c.name;
    EXPECT_EQ(h.ink_refill, c.expected.ink_refill) << c.name;
  }
}

// From a status record written with the board: the ink the head job has
// used is known, so the figures are exact, and a supply short of what the
// queue still needs comes out below 0 by the shortfall.
TEST(HeadroomTest, ExactFromTheStatusRecord) {
  struct Case {
    const char* name;
    Board board;
    std::vector<int> ink_used;  // by slot, from top
    long long paper, ink;
  };
  const Case cases[] = {
      // 1 of 3 sheets printed, 30 of 70 units used: 2 sheets and 40 units to come.
      {"a job half done", BoardWith(2950, 99, 0, {{"alice", 3, 70, 1}}), {30}, 97, 2910},
      // Only the head job's use counts; the next has used none.
      {"two jobs",
       BoardWith(1000, 50, 0, {{"alice", 3, 70, 1}, {"bob", 1, 10, 0}}),
       {30, 0},
       47,
       950},
      // The ended job counts in full until the shift, as the admission
      // counts it; the record lists only the jobs from top.
      {"a job ended and not yet shifted",
       BoardWith(100, 10, 1, {{"alice", 2, 20, 2}, {"bob", 1, 10, 0}}),
       {0},
       7,
       70},
      {"short of both", BoardWith(20, 1, 0, {{"alice", 4, 100, 1}}), {10}, -2, -70},
      {"more than the capacity", BoardWith(9000, 500, 0, {{"alice", 4, 100, 1}}), {10}, 100, 3000},
  };
  for (const Case& c : cases) {
    StatusRecord record;
    for (size_t i = 0; i < c.ink_used.size(); ++i) {
      StatusJob job;
      job.slot = c.board.top + static_cast<int>(i);
      job.ink_used = c.ink_used[i];
      record.queue.push_back(job);
    }
    const Headroom h = HeadroomOf(FromRecord(c.board, record));
    EXPECT_EQ(h.paper, c.paper) << c.name;
    EXPECT_EQ(h.ink, c.ink) << c.name;
    EXPECT_TRUE(h.ink_exact) << c.name;
    EXPECT_EQ(h.free_slots, HeadroomOf(FromBoard(c.board)).free_slots) << c.name;
  }
}

// While a refill runs no other is taken: the next one of its supply fits
// what is left once it is done.
TEST(HeadroomTest, RefillsAfterTheOneUnderWay) {
  const Board board = BoardWith(2000, 50, 0, {});
  StatusRecord record;
  record.refill = StatusRefill{1, Supply::Ink, 500, 200, 3, std::nullopt};
  Headroom h = HeadroomOf(FromRecord(board, record));
  EXPECT_EQ(h.ink_refill, 700);
  EXPECT_EQ(h.paper_refill, 50);
  record.refill = StatusRefill{1, Supply::Paper, 50, 50, 0, std::nullopt};
  h = HeadroomOf(FromRecord(board, record));
  EXPECT_EQ(h.ink_refill, 1000);
  EXPECT_EQ(h.paper_refill, 50) << "all of it added already";
  // The most a record's reader lets through (asked 3000, added 0) overflows
  // nothing, even below a board's lowest ink.
  record.refill = StatusRefill{1, Supply::Ink, 3000, 0, 30, std::nullopt};
  EXPECT_EQ(HeadroomOf(FromRecord(BoardWith(0, 50, 0, {}), record)).ink_refill, 0);
  EXPECT_EQ(HeadroomOf(FromRecord(BoardWith(INT_MIN, 50, 0, {}), record)).ink_refill, 3000);
}

}  // namespace
}  // namespace korvu

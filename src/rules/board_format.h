// The layout of the status board "DisplayContent.txt", both ways: BoardText
// makes the text the server writes, ParseBoard reads it back (and
// ReadBoardFile, reading/board_file.h, reads the file). The one definition of
// the layout, shared by the server, every companion program and the tests.
//
// The layout, every numbered line ended by a line feed: ink on hand, paper on
// hand, top, end (N); the state text; then N jobs of four lines each (user,
// pages, ink, printedPages); then the message, exactly as stored, to the end
// of the file. The message may be empty and may hold line breaks and "%".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvu {

// One queued job as the board lists it.
struct BoardJob {
  std::string user;
  int pages = 0;         // sheets the job needs
  int ink = 0;           // ink units the job needs
  int printedPages = 0;  // sheets printed so far

  bool operator==(const BoardJob&) const = default;
};

// Everything one board file says.
struct Board {
  int ink = 0;    // units on hand; may be negative
  int paper = 0;  // sheets on hand; may be negative
  int top = 0;    // 1 only between the end of the head job and the shift
  int end = 0;    // the number of jobs listed
  std::string state;
  std::vector<BoardJob> jobs;  // slots 0 to end - 1
  std::string message;

  bool operator==(const Board&) const = default;
};

// The outcome of parsing a board's text: the board, or why it is none.
struct BoardParse {
  std::optional<Board> board;
  std::string problem;  // empty when `board` holds a value
};

// The board file's text for `board`. `end` is written as it is; the jobs
// listed are those of `jobs`.
std::string BoardText(const Board& board);

// Parses a whole board file. Numbers must be whole decimal integers as "%d"
// writes them, N must lie between 0 and 5, and every numbered line and the
// state line must be complete (ended by its line feed); otherwise the text is
// malformed and `problem` says what is wrong and on which line, e.g. "line 2
// is not a number", and never quotes the text. An empty text is malformed
// too ("the board file is empty").
BoardParse ParseBoard(std::string_view text);

// The largest board the server can write: ink, paper, top and end, the
// state, every slot of the queue taken by its longest job, and the longest
// message. A file longer than that is no board.
extern const size_t BoardReadLimit;

}  // namespace korvu

// What a live view knows of one working directory's board: the last
// well-formed board it read, when that board was written, why the latest
// read gave none, and whether a Korvu serves the directory. A board that
// turns up missing, empty, cut short or malformed never replaces a good one:
// the good one stays, marked stale with the reason, until a good one comes
// again. The board's own state text cannot tell whether Korvu runs (a killed
// Korvu leaves "printing" behind), so that is asked of the directory's lock.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "base/server_lock.h"
#include "reading/board_file.h"
#include "rules/board_format.h"

namespace korvu {

struct BoardView {
  std::string dir;             // the working directory, as given
  std::optional<Board> board;  // the last well-formed board
  std::string changed;         // when that board was written, as FormatChangeTime makes it
  std::string problem;         // empty when the latest read gave `board`
  // Whether a Korvu serves `dir`; Unknown when korvu.lock cannot tell, and
  // in a view made by hand.
  Serving serving = Serving::Unknown;

  bool stale() const { return board.has_value() && !problem.empty(); }
  bool operator==(const BoardView&) const = default;
};

// Reads the board of `view.dir` again into `view`: a good board replaces the
// one shown, any other outcome keeps it and notes why. Asks again whether a
// Korvu serves the directory. True when the view changes.
bool Refresh(BoardView& view);

// Takes the outcome of a read of the board, `read`, and the answer of the
// lock, `serving`, into `view` as Refresh does. True when the view changes.
bool Update(BoardView& view, BoardRead read, Serving serving);

// A board file's modification time in local time: "2026-12-22 14:01:02".
std::string FormatChangeTime(const std::timespec& modified);

}  // namespace korvu

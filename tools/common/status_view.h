// What a live view shows of one working directory whose Korvu writes the
// status record "status.json" beside its board: the board as a board-only
// view shows it, and the record that was written with that board, for all
// the board lacks (the file names, the ink the printing job has used, the
// refill under way, the jobs that ended last).
//
// Korvu replaces the board first and the record right after it, from one
// snapshot of its records. A record is shown only with the board it was
// written with, and only while the Korvu that wrote it serves the directory:
// a record an earlier Korvu left behind, or one that a Korvu without the
// record never replaced, is older than the board and stays unshown, and so
// is every record of a directory that no Korvu serves (its last board is
// shown, STOPPED). Otherwise the view is the board's alone, as before.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "base/server_lock.h"
#include "common/board_view.h"
#include "reading/board_file.h"
#include "rules/board_format.h"
#include "rules/status_format.h"

namespace korvu {

// What a read of status.json found: the record, or why there is none.
struct StatusRead {
  std::optional<StatusRecord> record = std::nullopt;
  std::string problem;  // empty when `record` holds a value
};

// Reads and parses `dir`/status.json as the board is read: opened through
// OpenRegularDescriptor (never through a link, never waiting on a FIFO or
// device, a regular file only) and read with ReadAll, no more than
// StatusReadLimit. No problem quotes the file.
StatusRead ReadStatusFile(const std::string& dir);

// How a status record stands to the board beside it.
enum class RecordFit {
  Current,  // written with this board by the Korvu that serves the directory
  Behind,   // of that Korvu, but not yet rewritten after the board
  Foreign,  // of no Korvu that serves the directory now, or older than the board
};

// The fit of `record` to `board`, a board file modified at `board_modified`,
// with `server` the answer of the directory's lock. Current when a Korvu
// serves the directory, the record is its own (the same pid, when the lock
// tells one), the record is not older than the board, and the record's
// figures are the board's: supplies, state, message and every queued job's
// user, sheets, ink and sheets printed, each text as the record writes it.
// The record's time has whole seconds and is taken just before the board is
// written, so "not older" allows the board's modification to fall in the
// record's second or the next.
RecordFit FitOf(const StatusRecord& record, const Board& board, const std::timespec& board_modified,
                const ServerPresence& server);

struct StatusView {
  BoardView board;  // as a view of the board alone shows it
  // The record written with the board shown, when its fit is Current.
  std::optional<StatusRecord> record = std::nullopt;
  // A record of the serving Korvu was found Behind the board: its rewrite
  // follows at once, so a live view may wait a moment for it before drawing.
  bool record_behind = false;

  bool operator==(const StatusView& other) const;
};

// Reads the record, the board and the lock of `view.board.dir` again into
// `view`, the board as Refresh(BoardView&) takes it. True when the view
// changes.
bool Refresh(StatusView& view);

// Takes what Refresh reads into `view`: the read of the record, the read of
// the board and the answer of the lock. True when the view changes.
bool Update(StatusView& view, StatusRead status, BoardRead read, const ServerPresence& server);

// How long a live view waits for a record found Behind its board to be
// rewritten, before it shows the board alone: Korvu replaces the record at
// once after the board, so this is ample and still too short to see.
inline constexpr std::chrono::milliseconds RecordGrace{100};

}  // namespace korvu

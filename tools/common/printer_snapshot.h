// What every live view shows of one working directory: one snapshot of its
// printer, read in one place, so that korvu-board's screen, korvu-web's card,
// JSON and metrics and korvu-measure's verdict are all drawn from the same
// figures and cannot disagree.
//
// A snapshot comes from one source. Korvu replaces its board and, right
// after it, its status record "status.json", both from one copy of its
// records; the record holds all the board holds and more (the file names,
// the ink each job has used, the refill under way, the jobs that ended
// last). So while the Korvu that wrote the record serves the directory and
// the record is current (FitOf), every figure is the record's.
// Otherwise (a record an earlier Korvu left behind, one older than the
// board, none at all, or a directory no Korvu serves) every figure is the
// board's. Nothing is taken from one file and checked against the other.
//
// A board that turns up missing, empty, cut short or malformed never
// replaces a good snapshot: the last good one stays, marked stale with the
// reason, until a good board comes again. The board's own state text cannot
// tell whether Korvu runs (a killed Korvu leaves "printing" behind), so that
// is asked of the directory's lock: the snapshot's liveness.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "base/server_lock.h"
#include "reading/board_file.h"
#include "rules/board_format.h"
#include "rules/status_format.h"

namespace korvu {

// Where a snapshot's figures come from.
enum class SnapshotSource { None, Board, Record };

struct PrinterSnapshot {
  std::string dir;  // the working directory, as given
  // The figures in the board's layout, whatever their source: the board as
  // read, or the board the record tells (see BoardOfRecord).
  std::optional<Board> board = std::nullopt;
  // When those figures were written, as FormatChangeTime makes it: the
  // board file's modification, or the record's time.
  std::string changed = {};
  std::string problem = {};  // empty when the latest read gave `board`
  // Whether a Korvu serves `dir`; Unknown when korvu.lock cannot tell, and
  // in a snapshot made by hand.
  Serving serving = Serving::Unknown;
  // The record the figures come from, when they come from one.
  std::optional<StatusRecord> record = std::nullopt;
  // The serving Korvu's record was found older than its board: the record's
  // rewrite follows at once, so a live view may wait RecordGrace for it
  // before it draws the board alone.
  bool record_due = false;

  SnapshotSource source() const {
    if (record) return SnapshotSource::Record;
    return board ? SnapshotSource::Board : SnapshotSource::None;
  }
  bool stale() const { return board.has_value() && !problem.empty(); }
  bool operator==(const PrinterSnapshot& other) const;
};

// What a read of status.json found: the record, or why there is none.
struct StatusRead {
  std::optional<StatusRecord> record = std::nullopt;
  std::string problem;          // empty when `record` holds a value
  std::timespec modified = {};  // the file's modification time, when it opened
};

// Reads and parses `dir`/status.json as the board is read: opened through
// OpenRegularDescriptor (never through a link, never waiting on a FIFO or
// device, a regular file only) and read with ReadAll, no more than
// StatusReadLimit. No problem quotes the file.
StatusRead ReadStatusFile(const std::string& dir);

// How a status record stands to the board beside it.
enum class RecordFit {
  Current,  // replaced after the board by the Korvu that serves the directory
  Due,      // of that Korvu, but not yet replaced after the board
  Foreign,  // of no Korvu that serves the directory now
};

// The fit of `status` to `board`, read from a file modified at
// `board_modified`, with `server` the answer of the directory's lock. A
// record is that Korvu's when a Korvu serves the directory and the record
// has its pid (any pid, when the lock tells none and the record is current).
// Korvu replaces the board first and the record right after it, so a record
// modified before the board was written with an earlier one, and one
// modified after it with this one. Both are often modified in the same tick
// of the file system's clock; the record is then current when the board it
// tells is `board`, its texts as the record writes them.
RecordFit FitOf(const StatusRead& status, const Board& board, const std::timespec& board_modified,
                const ServerPresence& server);

// The board `record` tells, or nullopt when its queue cannot be one (slots
// not in order from the first, more than a queue holds, or more jobs waiting
// for the shift than it lists as ended). A job that has ended and waits for
// the shift is among the record's ended ones, not its queue: the slots below
// the first queued one are the last ended jobs. A record that lists no
// queued job cannot say how many wait so; `board_top`, the top of the board
// read with it, says.
std::optional<Board> BoardOfRecord(const StatusRecord& record, int board_top);

// The record's job in `slot` of the snapshot's board, or null: a snapshot
// from the board, or a job that has ended and waits for the shift.
const StatusJob* QueuedJob(const PrinterSnapshot& snapshot, size_t slot);

// Reads the record, the board and the lock of `snapshot.dir` again into
// `snapshot`. True when the snapshot changes.
bool Refresh(PrinterSnapshot& snapshot);

// Takes what Refresh reads into `snapshot`: the read of the record, the read
// of the board and the answer of the lock. True when the snapshot changes.
bool Update(PrinterSnapshot& snapshot, StatusRead status, BoardRead read,
            const ServerPresence& server);

// How long a live view waits for a record that is due, before it shows the
// board alone: Korvu replaces the record at once after the board, so this
// is ample and still too short to see.
inline constexpr std::chrono::milliseconds RecordGrace{100};

// A modification time in local time: "2026-12-22 14:01:02".
std::string FormatChangeTime(const std::timespec& modified);

}  // namespace korvu

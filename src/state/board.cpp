// The server's side of the status board "DisplayContent.txt", written for an
// outside display program: a copy of the shared records in the board's
// layout (rules/board_format.h), and the rewrite of the file.
#include "base/files.h"
#include "rules/board_format.h"
#include "state/state.h"

namespace korvu {
namespace {

// Serializes whole rewrites of the board, so the snapshot taken last is the
// one renamed last. Taken before `lock`, never while holding it.
Mutex board_writes ACQUIRED_BEFORE(lock);

// Copies the shared records into a board.
Board SnapshotBoard() REQUIRES(lock) {
  Board snapshot;
  snapshot.ink = now_display.ink.load();
  snapshot.paper = now_display.paper.load();
  snapshot.top = top;
  snapshot.end = end;
  snapshot.state = now_display.state;
  for (int i = 0; i < end && i < QueueSlots; ++i) {
    const PrintJob& job = Queue[i];
    snapshot.jobs.push_back(BoardJob{job.user, job.pages, job.ink, job.printedPages});
  }
  snapshot.message = now_display.message;
  return snapshot;
}

}  // namespace

void Display() {
  MutexLock writes(board_writes);
  Board snapshot;
  {
    MutexLock guard(lock);
    snapshot = SnapshotBoard();
  }
  // A board that cannot be replaced stays as it was; the next rewrite
  // carries the newest records.
  static_cast<void>(ReplaceFile(BoardFile, BoardText(snapshot), Durability::Flushed));
}

}  // namespace korvu

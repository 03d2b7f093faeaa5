// The server's side of the status board "DisplayContent.txt", written for an
// outside display program, and of the status record "status.json", written
// for Korvu's companions and for the next start-up: copies of the shared
// records in the board's layout (rules/board_format.h) and the record's
// (rules/status_format.h), taken in one hold of `lock`, and the rewrite of
// both files outside it.
#include "base/files.h"
#include "rules/board_format.h"
#include "rules/status_format.h"
#include "state/state.h"

namespace korvu {
namespace {

// Serializes whole rewrites of the board and the record, so the snapshot
// taken last is the one renamed last. Taken before `lock`, never while
// holding it.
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

std::optional<WallTime> Unless0(WallTime when) {
  if (when == WallTime{}) return std::nullopt;
  return when;
}

// Copies the shared records into a status record; its time is the caller's.
StatusRecord SnapshotStatus() REQUIRES(lock) {
  StatusRecord record;
  record.korvu = KORVU_VERSION;
  record.pid = run_records.pid;
  record.run = run_records.run;
  record.started = Unless0(run_records.started);
  record.stopped = run_records.stopped;
  record.state_text = now_display.state;
  record.paper = now_display.paper.load();
  record.ink = now_display.ink.load();
  for (int i = 0; i < end && i < QueueSlots; ++i) {
    const PrintJob& job = Queue[i];
    // A job that has ended and waits for the shift is not shown twice: its
    // record is among the ended ones.
    if (i < top) continue;
    StatusJob shown;
    shown.slot = i;
    shown.number = job.number;
    shown.user = job.user;
    shown.file = job.fileName;
    shown.sheets = job.pages;
    shown.ink = job.ink;
    shown.sheets_used = job.printedPages;
    shown.ink_used = job.usedInk;
    shown.accepted = Unless0(job.accepted);
    shown.started = Unless0(job.started);
    shown.output = job.output;
    record.queue.push_back(std::move(shown));
  }
  const RefillUnderWay& refill = run_records.refill;
  if (refill.number != 0) {
    record.refill = StatusRefill{refill.number,
                                 refill.supply,
                                 refill.asked,
                                 refill.added,
                                 refill.steps - refill.steps_done,
                                 Unless0(refill.started)};
  }
  record.message = now_display.message;
  record.refusal = run_records.refusal;
  record.ended.assign(run_records.ended.begin(), run_records.ended.end());
  record.jobs_numbered = run_records.jobs_numbered;
  record.refills_numbered = run_records.refills_numbered;
  return record;
}

}  // namespace

void Display() { Display(SystemClock()); }

void Display(Clock& clock) {
  MutexLock writes(board_writes);
  Board board;
  StatusRecord record;
  {
    MutexLock guard(lock);
    board = SnapshotBoard();
    record = SnapshotStatus();
  }
  // A board or record that cannot be replaced stays as it was; the next
  // rewrite carries the newest records. The record's time is taken after the
  // board is in place, so a reader never finds the record of a board older
  // than the board's file.
  static_cast<void>(ReplaceFile(BoardFile, BoardText(board), Durability::Flushed));
  record.time = clock.Now();
  static_cast<void>(ReplaceFile(StatusFile, StatusText(record), Durability::Flushed));
}

}  // namespace korvu

/*
 * Copies a board into a status record, field by field, turning the slots from top up to but not
 * including end into the record's queue.
 */
#include "support/status_fixtures.h"

namespace korvu::test {

StatusRecord RecordWithBoard(const Board& board, long long pid, WallTime time,
                             const std::vector<std::string>& files) {
  StatusRecord record;
  record.pid = pid;
  record.time = time;
  record.state_text = board.state;
  record.paper = board.paper;
  record.ink = board.ink;
  for (int slot = board.top; slot < board.end; ++slot) {
    const BoardJob& job = board.jobs[static_cast<size_t>(slot)];
    // Files are counted from top, not from slot 0: with top 3, slot 4 takes files[1].
    const auto nth = static_cast<size_t>(slot - board.top);
    StatusJob queued;
    queued.slot = slot;
    queued.user = job.user;
    queued.file = nth < files.size() ? files[nth] : job.user + ".txt";
    queued.sheets = job.pages;
    queued.ink = job.ink;
    queued.sheets_used = job.printedPages;
    record.queue.push_back(queued);
  }
  record.message = board.message;
  return record;
}

}  // namespace korvu::test

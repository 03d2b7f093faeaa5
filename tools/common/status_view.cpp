#include "common/status_view.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/figures.h"
#include "base/files.h"

namespace korvu {
namespace {

// Whether the board's figures are the record's. The record writes a text
// that is no UTF-8 with U+FFFD where the board keeps its bytes, so the
// board's texts are put into a copy of the record and both are compared as
// the record's text.
bool Agrees(const StatusRecord& record, const Board& board) {
  // The record leaves out a job that has ended and waits for the shift (a
  // slot below top): it lists slots top to end - 1, in order.
  if (board.top < 0 || board.top > board.end || board.jobs.size() != static_cast<size_t>(board.end))
    return false;
  if (record.queue.size() != static_cast<size_t>(board.end - board.top)) return false;
  StatusRecord copy = record;
  copy.paper = board.paper;
  copy.ink = board.ink;
  copy.state_text = board.state;
  copy.message = board.message;
  for (size_t i = 0; i < copy.queue.size(); ++i) {
    StatusJob& job = copy.queue[i];
    const size_t slot = static_cast<size_t>(board.top) + i;
    if (job.slot != static_cast<int>(slot)) return false;
    const BoardJob& listed = board.jobs[slot];
    job.user = listed.user;
    job.sheets = listed.pages;
    job.ink = listed.ink;
    job.sheets_used = listed.printedPages;
  }
  return StatusText(copy) == StatusText(record);
}

// Not older than the board: the record's whole second, or the one before
// the board's.
bool Recent(const StatusRecord& record, const std::timespec& board_modified) {
  if (!record.time) return false;
  const WallTime board_second{std::chrono::seconds(board_modified.tv_sec)};
  return *record.time + std::chrono::seconds(1) >= board_second;
}

}  // namespace

StatusRead ReadStatusFile(const std::string& dir) {
  StatusRead read;
  const UniqueFd file = OpenRegularDescriptor(dir + "/" + StatusFile);
  if (!file.valid()) {
    const int error = errno;
    if (error == ENOENT) {
      read.problem = std::string("there is no ") + StatusFile;
    } else if (error == ELOOP || error == EINVAL) {
      read.problem = std::string(StatusFile) + " is not a regular file";
    } else {
      read.problem = std::string("cannot read ") + StatusFile + ": " + std::strerror(error);
    }
    return read;
  }
  // One byte past the bound tells a file that is too large.
  const ReadText whole = ReadAll(file, StatusReadLimit + 1);
  if (whole.failed) {
    read.problem = std::string("cannot read ") + StatusFile + ": " + std::strerror(errno);
    return read;
  }
  if (whole.text.size() > StatusReadLimit) {
    read.problem = std::string(StatusFile) + " is too large";
    return read;
  }
  std::string problem;
  read.record = ParseStatus(whole.text, problem);
  if (!read.record) read.problem = problem.empty() ? "the status record is malformed" : problem;
  return read;
}

RecordFit FitOf(const StatusRecord& record, const Board& board, const std::timespec& board_modified,
                const ServerPresence& server) {
  if (server.serving != Serving::Running) return RecordFit::Foreign;
  const bool pid_known = server.pid > 0;
  if (pid_known && record.pid != server.pid) return RecordFit::Foreign;
  const bool recent = Recent(record, board_modified);
  if (recent && Agrees(record, board)) return RecordFit::Current;
  // Without a pid, only a recent record can be told from an earlier Korvu's.
  return pid_known || recent ? RecordFit::Behind : RecordFit::Foreign;
}

bool StatusView::operator==(const StatusView& other) const {
  if (board != other.board || record_behind != other.record_behind) return false;
  if (record.has_value() != other.record.has_value()) return false;
  return !record || StatusText(*record) == StatusText(*other.record);
}

bool Refresh(StatusView& view) {
  const std::string& dir = view.board.dir;
  // The record before the board: Korvu replaces them in the other order, so
  // a record read first is never newer than the board read after it.
  StatusRead status = ReadStatusFile(dir);
  BoardRead read = ReadBoardFile(dir);
  return Update(view, std::move(status), std::move(read), ServerOf(dir));
}

bool Update(StatusView& view, StatusRead status, BoardRead read, const ServerPresence& server) {
  StatusView next = view;
  next.record.reset();
  next.record_behind = false;
  if (status.record && read.found == BoardFound::Board) {
    switch (FitOf(*status.record, read.board, read.modified, server)) {
      case RecordFit::Current:
        next.record = std::move(status.record);
        break;
      case RecordFit::Behind:
        next.record_behind = true;
        break;
      case RecordFit::Foreign:
        break;
    }
  }
  Update(next.board, std::move(read), server.serving);
  const bool changed = next != view;
  view = std::move(next);
  return changed;
}

}  // namespace korvu

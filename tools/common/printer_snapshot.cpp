#include "common/printer_snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/figures.h"
#include "base/files.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

// -1, 0 or 1 as `a` is before, at or after `b`.
int Order(const std::timespec& a, const std::timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_nsec != b.tv_nsec) return a.tv_nsec < b.tv_nsec ? -1 : 1;
  return 0;
}

// `text` as the record writes it: each byte that is not part of well-formed
// UTF-8 as U+FFFD.
std::string AsRecordWrites(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

// Whether `told`, the board of a record, is `board`, each text as the record
// writes it.
bool SameBoard(const Board& told, Board board) {
  board.state = AsRecordWrites(board.state);
  board.message = AsRecordWrites(board.message);
  for (BoardJob& job : board.jobs) job.user = AsRecordWrites(job.user);
  return told == board;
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
  struct stat st {};
  if (fstat(file.get(), &st) == 0) read.modified = st.st_mtim;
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

RecordFit FitOf(const StatusRead& status, const Board& board, const std::timespec& board_modified,
                const ServerPresence& server) {
  if (!status.record || server.serving != Serving::Running) return RecordFit::Foreign;
  const bool pid_known = server.pid > 0;
  if (pid_known && status.record->pid != server.pid) return RecordFit::Foreign;
  if (Order(status.modified, board_modified) > 0) return RecordFit::Current;
  // Files replaced within one tick of the file system's clock have the same
  // time: Korvu's own board and record always, so the record then goes
  // with the board only when it tells that very board.
  if (Order(status.modified, board_modified) == 0) {
    const std::optional<Board> told = BoardOfRecord(*status.record, board.top);
    if (told && SameBoard(*told, board)) return RecordFit::Current;
  }
  // Without a pid, an older record cannot be told from an earlier Korvu's.
  return pid_known ? RecordFit::Due : RecordFit::Foreign;
}

std::optional<Board> BoardOfRecord(const StatusRecord& record, int board_top) {
  Board board;
  board.ink = record.ink;
  board.paper = record.paper;
  board.state = record.state_text;
  board.message = record.message;
  const int first = record.queue.empty() ? board_top : record.queue.front().slot;
  if (first < 0 || static_cast<size_t>(first) > record.ended.size() ||
      static_cast<size_t>(first) + record.queue.size() > static_cast<size_t>(QueueSlots)) {
    return std::nullopt;
  }
  // The jobs below the first queued slot ended last, in the order of their slots.
  for (size_t i = record.ended.size() - static_cast<size_t>(first); i < record.ended.size(); ++i) {
    const LoggedJob& job = record.ended[i];
    board.jobs.push_back(BoardJob{job.user, job.sheets, job.ink, job.sheets_used});
  }
  for (const StatusJob& job : record.queue) {
    if (job.slot != static_cast<int>(board.jobs.size())) return std::nullopt;
    board.jobs.push_back(BoardJob{job.user, job.sheets, job.ink, job.sheets_used});
  }
  board.top = first;
  board.end = static_cast<int>(board.jobs.size());
  return board;
}

const StatusJob* QueuedJob(const PrinterSnapshot& snapshot, size_t slot) {
  if (!snapshot.record || !snapshot.board) return nullptr;
  const auto top = static_cast<size_t>(snapshot.board->top);
  if (slot < top || slot - top >= snapshot.record->queue.size()) return nullptr;
  return &snapshot.record->queue[slot - top];
}

bool PrinterSnapshot::operator==(const PrinterSnapshot& other) const {
  if (dir != other.dir || board != other.board || changed != other.changed ||
      problem != other.problem || serving != other.serving || record_due != other.record_due) {
    return false;
  }
  if (record.has_value() != other.record.has_value()) return false;
  return !record || StatusText(*record) == StatusText(*other.record);
}

bool Refresh(PrinterSnapshot& snapshot) {
  const std::string& dir = snapshot.dir;
  // The record before the board: Korvu replaces them in the other order, so
  // a record read first is never newer than the board read after it.
  StatusRead status = ReadStatusFile(dir);
  BoardRead read = ReadBoardFile(dir);
  return Update(snapshot, std::move(status), std::move(read), ServerOf(dir));
}

bool Update(PrinterSnapshot& snapshot, StatusRead status, BoardRead read,
            const ServerPresence& server) {
  PrinterSnapshot next = snapshot;
  next.serving = server.serving;
  next.record_due = false;
  if (read.found == BoardFound::Board) {
    const RecordFit fit = FitOf(status, read.board, read.modified, server);
    std::optional<Board> told;
    if (fit == RecordFit::Current) told = BoardOfRecord(*status.record, read.board.top);
    if (told) {
      next.board = std::move(told);
      next.record = std::move(status.record);
    } else {
      next.board = std::move(read.board);
      next.record.reset();
      next.record_due = fit == RecordFit::Due;
    }
    // Written together with the record, when the figures are the record's.
    next.changed = FormatChangeTime(read.modified);
    next.problem.clear();
  } else {
    next.problem = std::move(read.problem);
  }
  const bool changed = next != snapshot;
  snapshot = std::move(next);
  return changed;
}

std::string FormatChangeTime(const std::timespec& modified) {
  std::tm local{};
  const std::time_t seconds = modified.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return "?";
  // Room for any year an int holds.
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "?";
  return text;
}

}  // namespace korvu

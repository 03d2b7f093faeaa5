/*
 * Keeps the last good board in a view across failed reads. Refresh gathers the board file and the
 * lock's answer. Update merges them into a copy and compares it with the old view to report a
 * change.
 */
#include "common/board_view.h"

#include <utility>

namespace korvu {

bool Refresh(BoardView& view) {
  return Update(view, ReadBoardFile(view.dir), ServerOf(view.dir).serving);
}

bool Update(BoardView& view, BoardRead read, Serving serving) {
  BoardView next = view;
  if (read.found == BoardFound::Board) {
    next.board = std::move(read.board);
    next.changed = FormatChangeTime(read.modified);
    next.problem.clear();
  } else {
    next.problem = std::move(read.problem);
  }
  next.serving = serving;
  // Compared before the move below, which overwrites the old view.
  const bool changed = next != view;
  view = std::move(next);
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

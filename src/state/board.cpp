#include "state/board.h"

#include <mutex>

#include "state/files.h"

namespace korvu {
namespace {

// Serializes whole rewrites of the board, so the snapshot taken last is the
// one renamed last. Taken before `lock`, never while holding it.
std::mutex board_writes;

void AppendNumberLine(std::string& text, int number) {
  text += std::to_string(number);
  text += '\n';
}

}  // namespace

BoardSnapshot SnapshotBoard() {
  BoardSnapshot snapshot;
  snapshot.ink = now_display.ink.load();
  snapshot.paper = now_display.paper.load();
  snapshot.top = top;
  snapshot.end = end;
  snapshot.state = now_display.state;
  for (int i = 0; i < end && i < QueueSlots; ++i) snapshot.jobs.push_back(Queue[i]);
  snapshot.message = now_display.message;
  return snapshot;
}

std::string BoardText(const BoardSnapshot& snapshot) {
  std::string text;
  AppendNumberLine(text, snapshot.ink);
  AppendNumberLine(text, snapshot.paper);
  AppendNumberLine(text, snapshot.top);
  AppendNumberLine(text, snapshot.end);
  text += snapshot.state;
  text += '\n';
  for (const PrintJob& job : snapshot.jobs) {
    text += job.user;
    text += '\n';
    AppendNumberLine(text, job.pages);
    AppendNumberLine(text, job.ink);
    AppendNumberLine(text, job.printedPages);
  }
  text += snapshot.message;
  return text;
}

void Display() {
  std::lock_guard<std::mutex> writes(board_writes);
  BoardSnapshot snapshot;
  {
    std::lock_guard<std::mutex> guard(lock);
    snapshot = SnapshotBoard();
  }
  ReplaceFile(BoardFile, BoardText(snapshot), Durability::Flushed);
}

}  // namespace korvu

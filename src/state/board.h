// The status board "DisplayContent.txt", written for an outside display
// program. Lines, each ended by a line feed: ink on hand, paper on hand, top,
// end, the state text; then for every queued job its user, pages, ink and
// printedPages; then the message exactly as stored, with nothing after it.
#pragma once

#include <string>
#include <vector>

#include "state/state.h"

namespace korvu {

// A copy of what the board shows, taken under `lock`.
struct BoardSnapshot {
  int ink = 0;
  int paper = 0;
  int top = 0;
  int end = 0;
  std::string state;
  std::vector<PrintJob> jobs;  // slots 0 to end - 1
  std::string message;
};

// Copies the shared records. Call with `lock` held.
BoardSnapshot SnapshotBoard();

// The board file's text for `snapshot`.
std::string BoardText(const BoardSnapshot& snapshot);

}  // namespace korvu

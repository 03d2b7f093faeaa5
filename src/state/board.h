// The server's side of the status board "DisplayContent.txt", written for an
// outside display program: a copy of the shared records in the board's
// layout (rules/board_format.h), and the rewrite of the file.
#pragma once

#include "rules/board_format.h"
#include "state/state.h"

namespace korvu {

// Copies the shared records into a board.
Board SnapshotBoard() REQUIRES(lock);

}  // namespace korvu

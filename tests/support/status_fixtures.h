// Status records for in-process tests of the companions' views.
#pragma once

#include <string>
#include <vector>

#include "rules/board_format.h"
#include "rules/status_format.h"

namespace korvu::test {

// The record Korvu `pid` writes with `board` at `time`: the board's supplies,
// state and message, and its jobs from slot top, each with the file that
// `files` names in turn (the user's name and ".txt" past their end).
StatusRecord RecordWithBoard(const Board& board, long long pid, WallTime time,
                             const std::vector<std::string>& files = {});

}  // namespace korvu::test

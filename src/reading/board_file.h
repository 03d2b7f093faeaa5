// The read of the status board "DisplayContent.txt" of a working directory,
// for the companion programs and the tests: the file opened as the server
// opens its state files and parsed by ParseBoard (rules/board_format.h).
#pragma once

#include <ctime>
#include <string>

#include "rules/board_format.h"

namespace korvu {

// What a read of the board file found.
enum class BoardFound {
  Board,       // a well-formed board
  Missing,     // no file of that name
  Unreadable,  // a link, a directory, a special file, or no right to read it
  Malformed,   // empty, cut short or not in the board's layout
};

struct BoardRead {
  BoardFound found = BoardFound::Missing;
  Board board;                  // when found == BoardFound::Board
  std::string problem;          // a short text for every other outcome
  std::timespec modified = {};  // the file's modification time, when it opened
};

// Reads and parses `dir`/DisplayContent.txt. Opens it as the server opens its
// state files (OpenRegularDescriptor, then ReadAll): read-only, never through a symbolic link,
// never waiting on a FIFO or device, a regular file only. Reads no more than
// the largest board the server can write; a longer file is malformed ("the
// board file is too large"). A board planted as a link to a file that only
// the viewer may read is thus never read, and no problem text quotes what a
// file holds, because a companion shows its problems to anyone who looks.
BoardRead ReadBoardFile(const std::string& dir);

}  // namespace korvu

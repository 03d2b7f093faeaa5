// The viewer's picture of a board, as plain lines of text. One pure function
// makes it for both faces of korvu-board: the curses screen draws these lines
// as they are, and --once prints them, so tests check the picture without a
// terminal.
#pragma once

#include <string>
#include <vector>

#include "common/board_view.h"

namespace korvu {

// The picture of `view` in at most `height` lines of at most `width` columns.
// Lines too long are cut; message lines are wrapped. A message that does not
// fit ends in a line that counts the lines left out.
std::vector<std::string> RenderBoard(const BoardView& view, int width, int height);

// The first mark of the picture's second line when the board shown is not the
// latest read, so that the screen can show it in reverse video.
inline constexpr char StaleMark[] = "STALE:";

}  // namespace korvu

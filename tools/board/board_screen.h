// The viewer's picture of a board, as plain lines of text. One pure function
// makes it for both faces of korvu-board: the curses screen draws these lines
// as they are, and --once prints them, so tests check the picture without a
// terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/printer_snapshot.h"

namespace korvu {

// The picture of `snapshot` in at most `height` lines of at most `width`
// columns. A snapshot from the status record shows more than one from the
// board: each job's file, the printing job's use, the refill under way, the
// exact headroom and, in the rows the message leaves, the last jobs that
// ended. Lines too long are cut; message lines are wrapped. A message that
// does not fit ends in a line that counts the lines left out.
std::vector<std::string> RenderBoard(const PrinterSnapshot& snapshot, int width, int height);

// `text` as the viewer draws it: tabs become spaces up to the next tab stop,
// every control character, of C0 (below 0x20, 0x7F) or C1 (U+0080 to
// U+009F), and every byte that is not part of well-formed UTF-8 (a lone
// continuation byte, an overlong form, a surrogate) becomes "?", and a hidden
// character (a bidirectional control, a zero-width one: IsHidden) is shown
// escaped as "\u202e". So no text of a board can send a terminal a control
// sequence or pass for another, and Columns() measures it as the terminal
// draws it (two columns for a wide character).
std::string Printable(std::string_view text);

// The first mark of the picture's second line when the board shown is not the
// latest read, so that the screen can show it in reverse video.
inline constexpr char StaleMark[] = "STALE:";
// The start of the state line when no Korvu serves the directory, whatever
// its board says; shown in reverse video too.
inline constexpr char StoppedLine[] = "State     STOPPED";

}  // namespace korvu

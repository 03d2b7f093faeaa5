// What korvu-console shows of the board between the lines Korvu sends: each
// change of the board's message, marked as the board's, and for a refusal
// the reason the status record gives, which the board's message may not
// ("Cannot execute command." for a refill). A pure function of what was
// shown last and what is read now.
#pragma once

#include <optional>
#include <string>

#include "common/printer_snapshot.h"

namespace korvu {

// What the last note was made of.
struct NotedBoard {
  std::optional<std::string> message;  // none before the first board
  std::string refusal;                 // the last refusal noted, all its fields
};

// The note for `view`, each line "board: ..." ended by a line feed, escaped
// as names are (EscapedText); empty when nothing changed since `noted`,
// which is brought up to date.
std::string BoardNote(const PrinterSnapshot& view, NotedBoard& noted);

}  // namespace korvu

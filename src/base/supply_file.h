// The supply files "paper.txt" and "ink.txt": each holds one signed decimal
// integer, the sheets or ink units on hand, with nothing else in the file.
// Reading them and their text; the server's writer is WriteSupply
// (state/state.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvu {

// The number the supply file at `path` holds: a name of the working
// directory, or a path into another (a companion's "DIR/paper.txt"). Empty
// when the file cannot be opened or read whole, or holds no number in the
// range of int.
std::optional<int> ReadSupply(const char* path);

// The number a supply file's `text` holds.
std::optional<int> SupplyOf(std::string_view text);

// The file's text for `amount`: "%d", no line feed.
std::string SupplyText(int amount);

}  // namespace korvu

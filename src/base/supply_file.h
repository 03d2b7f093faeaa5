// The supply files "paper.txt" and "ink.txt": each holds one signed decimal
// integer, the sheets or ink units on hand, with nothing else in the file.
// Reading them and their text; the server's writer is WriteSupply
// (state/state.h).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace korvu {

// The number a supply file holds. Empty when the file cannot be opened or
// holds no number in the range of int.
std::optional<int> ReadSupply(const char* name);

// The number a supply file's `text` holds.
std::optional<int> SupplyOf(std::string_view text);

// The number the supply file open as `file` holds, read from its current
// position. Empty for no file, as for ReadSupply. Does not close the file.
std::optional<int> SupplyIn(std::FILE* file);

// The file's text for `amount`: "%d", no line feed.
std::string SupplyText(int amount);

}  // namespace korvu

// The supply files "paper.txt" and "ink.txt": each holds one signed decimal
// integer, the sheets or ink units on hand, with nothing else in the file.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace korvu {

// Reads a decimal integer at the start of `text` as "%d" does: leading white
// space, one optional sign, then digits up to the first other character.
// Empty when no digit follows. A value beyond the range of int saturates one
// past it (INT_MAX + 1 or INT_MIN - 1), so that it never passes for an int.
std::optional<long long> LeadingInteger(std::string_view text);

// The number a supply file holds. Empty when the file cannot be opened or
// holds no number in the range of int.
std::optional<int> ReadSupply(const char* name);

// Writes the number `on_hand` holds into the supply file `name`, replacing it
// atomically and durably. The writes of one file are serialized and each
// takes the number when its turn comes, so after any mix of writers the file
// holds the newest number. Returns false when the file could not be replaced.
// Never call it while holding `lock`.
bool WriteSupply(const char* name, const std::atomic<int>& on_hand);

// The file's text for `amount`: "%d", no line feed.
std::string SupplyText(int amount);

}  // namespace korvu

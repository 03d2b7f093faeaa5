// The supply files "paper.txt" and "ink.txt": each holds one signed decimal
// integer, the sheets or ink units on hand, with nothing else in the file.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "state/state.h"

namespace korvu {

// The number a supply file holds. Empty when the file cannot be opened or
// holds no number in the range of int.
std::optional<int> ReadSupply(const char* name);

// Writes the number `on_hand` holds into the supply file `name`, replacing it
// atomically and durably. The writes of one file are serialized and each
// takes the number when its turn comes, so after any mix of writers the file
// holds the newest number. Returns false when the file could not be replaced.
[[nodiscard]] bool WriteSupply(const char* name, const std::atomic<int>& on_hand) EXCLUDES(lock);

// Adds `change` (negative to use a supply) to the number on hand at once,
// saturating at the ends of int instead of wrapping.
void AddToSupply(std::atomic<int>& on_hand, int change);

// The file's text for `amount`: "%d", no line feed.
std::string SupplyText(int amount);

}  // namespace korvu

// The supply files "paper.txt" and "ink.txt": each holds one signed decimal
// integer, the sheets or ink units on hand, with nothing else in the file.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "state/clock.h"
#include "state/state.h"

namespace korvu {

// The number a supply file holds. Empty when the file cannot be opened or
// holds no number in the range of int.
std::optional<int> ReadSupply(const char* name);

// Writes the number `on_hand` holds into the supply file `name`, replacing it
// atomically and durably. The writes of one file are serialized and each
// takes the number when its turn comes, so after any mix of writers the file
// holds the newest number. Returns false when the file could not be replaced;
// the file is then unsaved until a later write of it succeeds, and that write
// carries the number the board shows by then.
[[nodiscard]] bool WriteSupply(const char* name, const std::atomic<int>& on_hand) EXCLUDES(lock);

// True when the last write of the supply file `name` failed.
bool SupplyUnsaved(const char* name);

// How long the end of the process waits between two tries of an unsaved
// supply file.
constexpr std::chrono::milliseconds SupplyRetryPause(200);

// Writes "paper.txt" and "ink.txt", each only when unsaved, with the numbers
// the board shows, and tries again every SupplyRetryPause of `clock` until
// both are saved, `limit` has passed or `stop()` holds. Returns the names
// still unsaved. Called at the end, once no other thread writes them.
std::vector<const char*> SaveUnsavedSupplies(Clock& clock, std::chrono::milliseconds limit,
                                             const std::function<bool()>& stop) EXCLUDES(lock);

// The file's text for `amount`: "%d", no line feed.
std::string SupplyText(int amount);

}  // namespace korvu

// The command dispatcher: runs on the console thread, answers every line at
// once and starts the worker of an accepted command on a thread of its own (a
// "cancel" is served by the cancel thread that runs, when one does). It never
// waits for a worker, never takes `lock` and never calls Display().
#pragma once

#include <string_view>

namespace korvu {

// Handles one console line (at most 264 characters, no line feed).
void CommandDistributor(std::string_view line);

}  // namespace korvu

// The command dispatcher: runs on the console thread, answers every line at
// once and starts the worker of an accepted command on a thread of its own (a
// "cancel" is served by the cancel thread that runs, when one does). It never
// waits for a worker, never takes `lock` and never calls Display(); the
// job log's record of a command taken up is its one file write.
#pragma once

#include <string_view>

#include "rules/job_log_format.h"

namespace korvu {

// Handles one console line (at most 264 characters, no line feed) that
// `typist` typed. A command that changes something (a print request, a
// refill, a cancel, a registration or a removal) is written to the job log
// with its typist as it is taken up.
void CommandDistributor(std::string_view line, const Typist& typist = Typist{});

}  // namespace korvu

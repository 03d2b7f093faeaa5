// The print pipeline: a print request is measured and admitted on a worker
// thread; the scheduler hands queued jobs one at a time to the print engine.
#pragma once

#include <memory>

#include "state/state.h"

namespace korvu {

// Measures the file in word 1 for the user in word 0 and admits the job.
// Owns `args`. Clears status.preprocessBusy once, on every path.
void PreProcess(std::unique_ptr<CommandArgs> args);

// Asks the job that prints to stop before its next line.
void CancelPrint();

}  // namespace korvu

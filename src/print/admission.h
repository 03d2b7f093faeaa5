// The admission of a measured print request on the server: CheckPrintData
// applies the verdict of rules/admission_rule.h to the shared queue.
#pragma once

#include "base/clock.h"
#include "rules/admission_rule.h"
#include "state/state.h"

namespace korvu {

// Queues `request` or refuses it. Runs on the request's worker thread with
// status.preprocessBusy set, and clears the flag once: itself on acceptance,
// through RejectPrint on a refusal. Starts the scheduler after the first
// accepted job. A supply file that is missing or holds no number counts with
// the board's number for that supply. The job's acceptance and a refusal are
// timed on `clock`; without one, on the system's clock.
void CheckPrintData(Clock& clock, PrintJob request);
void CheckPrintData(PrintJob request);

// Ends a refused request: appends "  Reject command!" to the reason on the
// board, rewrites the board, then clears status.preprocessBusy. Returns 0.
int RejectPrint();

}  // namespace korvu

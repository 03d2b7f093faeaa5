// The admission of a measured print request: the supplies on hand must cover
// what the queued jobs still need plus the request, and a queue slot must be
// free. The verdict is a pure function; CheckPrintData applies it.
#pragma once

#include <span>
#include <string_view>

#include "state/state.h"

namespace korvu {

struct Supplies {
  int paper = 0;  // sheets on hand
  int ink = 0;    // units on hand
};

enum class Verdict {
  Accept,
  PaperLow,
  InkLow,
  PaperAndInkLow,
  QueueFull,
};

// The verdict on `request` for the jobs `queued` (slots 0 to end - 1) with
// the head slot `top`. Each queued job needs its pages and ink, less the
// progress of the head job while it is queued (`top` below the queue's size):
// the engine has already taken that from the supplies. An amount on hand equal
// to the need is enough. Short supplies are reported before a full queue.
Verdict AdmissionVerdict(std::span<const PrintJob> queued, int top, Supplies on_hand,
                         const PrintJob& request);

// The board message for a refusal.
std::string_view RefusalReason(Verdict verdict);

// Queues `request` or refuses it. Runs on the request's worker thread with
// status.preprocessBusy set, and clears the flag once: itself on acceptance,
// through RejectPrint on a refusal. Starts the scheduler after the first
// accepted job. A supply file that is missing or holds no number counts with
// the board's number for that supply.
void CheckPrintData(PrintJob request);

// Ends a refused request: appends "  Reject command!" to the reason on the
// board, rewrites the board, then clears status.preprocessBusy. Returns 0.
int RejectPrint();

}  // namespace korvu

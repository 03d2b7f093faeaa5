// The admission arithmetic of a measured print request: the supplies on hand
// must cover what the queued jobs still need plus the request, and a queue
// slot must be free. Pure functions, shared by the server (which applies the
// verdict in CheckPrintData) and by the companion programs that predict it.
#pragma once

#include <span>
#include <string_view>

namespace korvu {

// What one job needs of the supplies, and how much of that it has used.
struct JobNeed {
  int pages = 0;         // sheets the job needs
  int ink = 0;           // ink units the job needs
  int printedPages = 0;  // sheets charged so far
  int usedInk = 0;       // ink units charged so far
};

// What the queued jobs still need of each supply, summed in 64 bits.
struct QueueNeed {
  long long paper = 0;  // sheets
  long long ink = 0;    // units
};

// The needs of the jobs `queued` (slots 0 to end - 1) with the head slot
// `top`: each job's pages and ink, less the progress of the job at `top`
// while it is queued (`top` below the queue's size), because the engine has
// already taken that from the supplies.
QueueNeed NeedOfQueue(std::span<const JobNeed> queued, int top);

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

// The verdict on `request` for the jobs `queued` with the head slot `top`:
// the supplies on hand must cover NeedOfQueue plus the request. An amount on
// hand equal to the need is enough. Short supplies are reported before a full
// queue.
Verdict AdmissionVerdict(std::span<const JobNeed> queued, int top, Supplies on_hand,
                         const JobNeed& request);

// Which supplies `request` needs more of than the printer holds when full
// (PaperCapacity, InkCapacity). No refill fills a supply past its capacity,
// so such a request is refused however long it waits, unless a supply file
// was set above its capacity by hand.
struct OverCapacity {
  bool paper = false;
  bool ink = false;

  bool Any() const { return paper || ink; }
};
OverCapacity OverCapacityOf(const JobNeed& request);

// The board message for a refusal.
std::string_view RefusalReason(Verdict verdict);

}  // namespace korvu

// What a board leaves for new work, as the companion programs show it: the
// supplies left after what the queued jobs still need, the free queue slots,
// and the largest refill of each supply that would be accepted now. Computed
// with the server's own admission and refill rules.
//
// The board lists each job's sheets printed but not the ink it has used. So
// in a snapshot from the board, while a job is at the head slot, the ink its
// remaining lines need is taken as its whole ink: what is left for new jobs
// is then a lower bound, never more than the server would find, and
// `ink_exact` says so. The status record tells that ink, and a snapshot from
// it has exact figures.
#pragma once

#include <string>
#include <vector>

#include "common/printer_snapshot.h"
#include "rules/admission_rule.h"

namespace korvu {

// The snapshot's jobs as the admission sees them: with the ink each has
// used when the snapshot is the record's, else none (see above).
std::vector<JobNeed> NeedsOf(const PrinterSnapshot& snapshot);

// True when the snapshot tells the ink the queue still needs exactly: it is
// the record's, no job stands at the head slot, or the one there needs no
// ink.
bool InkNeedExact(const PrinterSnapshot& snapshot);

struct Headroom {
  // Sheets on hand less what the queue still needs: the largest job that
  // fits now, never more than PaperCapacity. Below 0, how far the supply
  // falls short of what the queue still needs.
  long long paper = 0;
  long long ink = 0;  // likewise for ink, at most InkCapacity; a lower bound unless ink_exact
  bool ink_exact = true;
  int free_slots = 0;          // queue slots a new job may take
  long long paper_refill = 0;  // the largest n of "Admin A4 n" accepted; < 0: none
  long long ink_refill = 0;    // the largest n of "Admin Ink n" accepted; < 0: none
};

// The headroom of a snapshot that has a board. While a refill runs (the
// record tells it), no other is taken: the largest refill of its supply is
// the one that will fit once it is done.
Headroom HeadroomOf(const PrinterSnapshot& snapshot);

// A figure of an exact headroom as the companions say it, never below 0:
// "12 sheets", or "0 sheets (short by 3)" for a supply short of what the
// queue still needs.
std::string LeftText(long long left, const char* unit);

}  // namespace korvu

#include "common/headroom.h"

#include <algorithm>

#include "base/figures.h"
#include "common/text_shown.h"
#include "rules/refill_plan.h"

namespace korvu {

std::vector<JobNeed> NeedsOf(const PrinterSnapshot& snapshot) {
  std::vector<JobNeed> needs;
  if (!snapshot.board) return needs;
  const Board& board = *snapshot.board;
  for (size_t i = 0; i < board.jobs.size(); ++i) {
    const BoardJob& job = board.jobs[i];
    const StatusJob* told = QueuedJob(snapshot, i);
    needs.push_back(JobNeed{job.pages, job.ink, job.printedPages, told ? told->ink_used : 0});
  }
  return needs;
}

bool InkNeedExact(const PrinterSnapshot& snapshot) {
  if (snapshot.record || !snapshot.board) return true;
  const Board& board = *snapshot.board;
  if (board.top < 0 || static_cast<size_t>(board.top) >= board.jobs.size()) return true;
  return board.jobs[static_cast<size_t>(board.top)].ink == 0;
}

namespace {

// The largest n of a refill accepted with `on_hand` of a supply of
// `capacity`, of which `coming` is still to be added: the capacity test's
// bound, and never more than the console's range of 1 to the capacity
// (a supply below 0 leaves more room than one refill may take).
long long LargestAccepted(int on_hand, int capacity, long long coming) {
  return std::min<long long>(LargestRefill(on_hand, capacity) - coming, capacity);
}

}  // namespace

Headroom HeadroomOf(const PrinterSnapshot& snapshot) {
  Headroom headroom;
  if (!snapshot.board) return headroom;
  const Board& board = *snapshot.board;
  const QueueNeed need = NeedOfQueue(NeedsOf(snapshot), board.top);
  // No job larger than the printer holds when full is ever admitted, so what
  // is left for new jobs stops at the capacities, whatever a supply file
  // edited by hand says.
  headroom.paper = std::min<long long>(board.paper - need.paper, PaperCapacity);
  headroom.ink = std::min<long long>(board.ink - need.ink, InkCapacity);
  headroom.ink_exact = InkNeedExact(snapshot);
  headroom.free_slots = std::max(0, QueueSlots - static_cast<int>(board.jobs.size()));
  headroom.paper_refill = LargestAccepted(board.paper, PaperCapacity, 0);
  headroom.ink_refill = LargestAccepted(board.ink, InkCapacity, 0);
  // No refill is taken while one runs; the next one counts from what this
  // one will have added.
  if (snapshot.record && snapshot.record->refill) {
    const StatusRefill& refill = *snapshot.record->refill;
    // The record's reader holds asked within a refill's range and added
    // within 0 and asked.
    const long long coming = static_cast<long long>(refill.asked) - refill.added;
    if (refill.supply == Supply::Paper) {
      headroom.paper_refill = LargestAccepted(board.paper, PaperCapacity, coming);
    } else {
      headroom.ink_refill = LargestAccepted(board.ink, InkCapacity, coming);
    }
  }
  return headroom;
}

std::string LeftText(long long left, const char* unit) {
  if (left >= 0) return Format("%lld %s", left, unit);
  return Format("0 %s (short by %lld)", unit, -left);
}

}  // namespace korvu

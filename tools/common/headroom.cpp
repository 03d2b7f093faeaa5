/*
 * Works out what a board leaves for new jobs. Both HeadroomOf overloads build a list of needs, and
 * HeadroomOfNeeds takes the queue's total off the supplies. With the board alone, used ink counts
 * as none; a status record fills it in by slot and also lowers the refill limit while a refill
 * runs.
 */
#include "common/headroom.h"

#include <algorithm>

#include "base/figures.h"
#include "common/text_shown.h"
#include "rules/refill_plan.h"

namespace korvu {

std::vector<JobNeed> NeedsOf(const Board& board) {
  std::vector<JobNeed> needs;
  for (const BoardJob& job : board.jobs) {
    needs.push_back(JobNeed{job.pages, job.ink, job.printedPages, 0});
  }
  return needs;
}

bool InkNeedExact(const Board& board) {
  // A `top` outside the queue means that no job is at the head, so no used ink is in doubt.
  if (board.top < 0 || static_cast<size_t>(board.top) >= board.jobs.size()) return true;
  return board.jobs[static_cast<size_t>(board.top)].ink == 0;
}

namespace {

Headroom HeadroomOfNeeds(const Board& board, const std::vector<JobNeed>& needs) {
  const QueueNeed need = NeedOfQueue(needs, board.top);
  Headroom headroom;
  headroom.paper = board.paper - need.paper;
  headroom.ink = board.ink - need.ink;
  // A board with more jobs than QueueSlots gives 0, not a negative count.
  headroom.free_slots = std::max(0, QueueSlots - static_cast<int>(board.jobs.size()));
  headroom.paper_refill = LargestRefill(board.paper, PaperCapacity);
  headroom.ink_refill = LargestRefill(board.ink, InkCapacity);
  return headroom;
}

}  // namespace

Headroom HeadroomOf(const Board& board) {
  Headroom headroom = HeadroomOfNeeds(board, NeedsOf(board));
  headroom.ink_exact = InkNeedExact(board);
  return headroom;
}

Headroom HeadroomOf(const Board& board, const StatusRecord& record) {
  std::vector<JobNeed> needs = NeedsOf(board);
  for (const StatusJob& job : record.queue) {
    // A record slot outside the board's queue is passed over, as it would index past `needs`.
    if (job.slot >= 0 && static_cast<size_t>(job.slot) < needs.size())
      needs[static_cast<size_t>(job.slot)].usedInk = job.ink_used;
  }
  Headroom headroom = HeadroomOfNeeds(board, needs);
  // No refill is taken while one runs; the next one counts from what this
  // one will have added.
  if (record.refill) {
    const StatusRefill& refill = *record.refill;
    // With 50 asked and 20 added, 30 are still coming, so the largest refill falls by 30.
    const long long coming = std::max(0, refill.asked - refill.added);
    if (refill.supply == Supply::Paper) {
      headroom.paper_refill = LargestRefill(board.paper, PaperCapacity) - coming;
    } else {
      headroom.ink_refill = LargestRefill(board.ink, InkCapacity) - coming;
    }
  }
  return headroom;
}

std::string LeftText(long long left, const char* unit) {
  if (left >= 0) return Format("%lld %s", left, unit);
  return Format("0 %s (short by %lld)", unit, -left);
}

}  // namespace korvu

/*
 * Weighs a print request against the supplies left after the queued jobs' remaining needs, then
 * against the free slots, and turns the verdict into text.
 */
#include "rules/admission_rule.h"

#include "base/figures.h"

namespace korvu {

QueueNeed NeedOfQueue(std::span<const JobNeed> queued, int top) {
  // Sums in 64 bits: five int-sized needs and a request cannot overflow.
  QueueNeed need;
  for (const JobNeed& job : queued) {
    need.paper += job.pages;
    need.ink += job.ink;
  }
  // A top outside the queue subtracts nothing. Jobs of 5 and 3 pages with 2 printed at top 0 leave
  // 6.
  if (top >= 0 && static_cast<size_t>(top) < queued.size()) {
    need.paper -= queued[top].printedPages;
    need.ink -= queued[top].usedInk;
  }
  return need;
}

Verdict AdmissionVerdict(std::span<const JobNeed> queued, int top, Supplies on_hand,
                         const JobNeed& request) {
  const QueueNeed need = NeedOfQueue(queued, top);
  // With 10 sheets on hand and 6 needed, a request for 4 passes and one for 5 is low.
  const bool paper_low = on_hand.paper < need.paper + request.pages;
  const bool ink_low = on_hand.ink < need.ink + request.ink;
  // Tested before the single shortages, which would otherwise hide that both are low.
  if (paper_low && ink_low) return Verdict::PaperAndInkLow;
  if (paper_low) return Verdict::PaperLow;
  if (ink_low) return Verdict::InkLow;
  if (queued.size() >= size_t{QueueSlots}) return Verdict::QueueFull;
  return Verdict::Accept;
}

OverCapacity OverCapacityOf(const JobNeed& request) {
  // A request exactly at capacity is not over it.
  return OverCapacity{request.pages > PaperCapacity, request.ink > InkCapacity};
}

std::string_view RefusalReason(Verdict verdict) {
  switch (verdict) {
    case Verdict::PaperAndInkLow:
      return "paper and ink low\n";
    case Verdict::PaperLow:
      return "paper low\n";
    case Verdict::InkLow:
      return "ink low\n";
    case Verdict::QueueFull:
      return "Print Queue is full\n";
    case Verdict::Accept:
      break;
  }
  return "";
}

}  // namespace korvu

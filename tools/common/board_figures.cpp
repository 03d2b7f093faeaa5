/*
 * Grades a supply against its capacity and adds up the printing time left, working only from the
 * snapshot passed in. The total is the sum of the per-slot figures, so the two cannot disagree.
 */
#include "common/board_figures.h"

#include <algorithm>

namespace korvu {
namespace {

constexpr int LowDivisor = 10;

}  // namespace

SupplyMark MarkOf(long long amount, int capacity) {
  if (amount <= 0) return SupplyMark::Out;
  // Multiplying avoids the rounding of a division: of 3000, 299 is low (2990 < 3000) and 300 is
  // not.
  if (amount * LowDivisor < capacity) return SupplyMark::Low;
  return SupplyMark::None;
}

const char* MarkText(SupplyMark mark) {
  switch (mark) {
    case SupplyMark::Low:
      return "LOW";
    case SupplyMark::Out:
      return "OUT";
    case SupplyMark::None:
      break;
  }
  return "";
}

bool Ended(const Board& board, size_t slot) { return static_cast<long long>(slot) < board.top; }

long long SecondsLeft(const PrinterSnapshot& snapshot, size_t slot) {
  if (!snapshot.board) return 0;
  const Board& board = *snapshot.board;
  if (slot >= board.jobs.size() || Ended(board, slot)) return 0;
  const BoardJob& job = board.jobs[slot];
  // Widened before subtracting, and held at 0 when more pages are printed than asked.
  long long seconds = std::max(0LL, static_cast<long long>(job.pages) - job.printedPages);
  const StatusRecord* record = snapshot.record ? &*snapshot.record : nullptr;
  // Only the head slot takes the refill's seconds, so the total counts them once.
  if (record && record->refill && static_cast<long long>(slot) == board.top) {
    seconds += std::max(0, record->refill->seconds_left);
  }
  return seconds;
}

long long SecondsLeftInAll(const PrinterSnapshot& snapshot) {
  if (!snapshot.board) return 0;
  long long seconds = 0;
  for (size_t i = 0; i < snapshot.board->jobs.size(); ++i) seconds += SecondsLeft(snapshot, i);
  return seconds;
}

}  // namespace korvu

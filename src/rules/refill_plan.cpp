/*
 * Decides whether a supply has room for a refill, words the reason when it has not, and cuts an
 * amount into steps.
 */
#include "rules/refill_plan.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/figures.h"
#include "base/text.h"

namespace korvu {

RechargeVerdict JudgeRecharge(std::string_view supply, long long amount, std::optional<int> paper,
                              std::optional<int> ink) {
  // Either figure missing blocks both supplies: a paper refill is Uncounted even when only the ink
  // is unknown.
  if (!paper || !ink) return RechargeVerdict::Uncounted;
  // An amount beyond int cannot be added; none reaches here from the console.
  if (amount > INT_MAX) return RechargeVerdict::Refused;
  // With 95 of 100 sheets on hand LargestRefill gives 5, so 5 is accepted and 6 falls through to
  // Refused.
  if (IsKeyword(supply, "A4") && amount <= LargestRefill(*paper, PaperCapacity)) {
    return RechargeVerdict::Paper;
  }
  if (IsKeyword(supply, "Ink") && amount <= LargestRefill(*ink, InkCapacity)) {
    return RechargeVerdict::Ink;
  }
  return RechargeVerdict::Refused;
}

std::string RefusedRechargeReason(std::string_view supply, long long amount, int paper, int ink) {
  const bool is_paper = IsKeyword(supply, "A4");
  if (!is_paper && !IsKeyword(supply, "Ink")) return "no such supply";
  const int on_hand = is_paper ? paper : ink;
  const int capacity = is_paper ? PaperCapacity : InkCapacity;
  const char* unit = is_paper ? " sheets" : " ink units";
  return std::to_string(on_hand) + unit + " on hand: " + std::to_string(amount) +
         " more would make " + std::to_string(on_hand + amount) + ", over the " +
         std::to_string(capacity) + " the printer holds";
}

long long LargestRefill(int on_hand, int capacity) {
  // Widened before the subtraction, so a very negative on_hand cannot overflow int.
  return static_cast<long long>(capacity) - on_hand;
}

std::vector<int> RefillSteps(int amount, int step) {
  std::vector<int> steps;
  // An amount of 25 in steps of 10 gives 10, 10, 5. The step must be above 0, or `left` never
  // falls.
  for (int left = amount; left > 0; left -= step) steps.push_back(std::min(left, step));
  return steps;
}

}  // namespace korvu

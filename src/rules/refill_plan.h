// The decisions of a refill, as pure functions of what it was asked and what
// the supply files hold: the capacity test and the steps of the refill.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvu {

enum class RechargeVerdict {
  Paper,      // refill the paper by the amount
  Ink,        // refill the ink by the amount
  Refused,    // no room for the amount, or no such supply
  Uncounted,  // a supply file is missing or holds no number
};

// The capacity test of a refill of `amount` of the supply named by `supply`
// ("A4" or "Ink", any case), with `paper` and `ink` as their files hold them.
// The amount on hand plus `amount` may reach the capacity (100 sheets, 3000
// units) but not pass it; a negative amount on hand counts as it is.
RechargeVerdict JudgeRecharge(std::string_view supply, long long amount, std::optional<int> paper,
                              std::optional<int> ink);

// Why JudgeRecharge refused a refill of `amount` of `supply` with `paper`
// and `ink` on hand, for the status record: "95 sheets on hand: 50 more
// would make 145, over the 100 the printer holds".
std::string RefusedRechargeReason(std::string_view supply, long long amount, int paper, int ink);

// The most that a refill of a supply with `on_hand` of `capacity` may add:
// the capacity test accepts an amount up to this and refuses any larger one.
// Below 0 when the supply already holds more than its capacity.
long long LargestRefill(int on_hand, int capacity);

// The steps that add `amount`: full steps of `step`, the rest last. None for
// an amount below 1.
std::vector<int> RefillSteps(int amount, int step);

}  // namespace korvu

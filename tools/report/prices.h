// The price file of --prices: what a sheet and an ink unit cost, for every
// room or for one, from a date on or always. Amounts are whole numbers of a
// ten-thousandth of the currency's smallest unit, so that a price such as
// 0.002 a unit of ink is exact and no floating point is used; a bill line is
// rounded once, half up, to the smallest unit.
//
// The file, one rule a line, words split by blanks, '#' to the line's end a
// comment:
//   currency EUR 2                 the currency's name and decimals (0 to 6);
//                                  optional, at most once (default: none, 2)
//   sheet 0.10                     the price of a sheet everywhere, always
//   ink 0.002                      and of an ink unit; both are required
//   room lab sheet 0.05            in the room "lab" (a DIR as given, or its
//                                  last name)
//   from 2027-01 ink 0.003         from that date on (local, as --since has it)
//   room lab from 2027-01-15 sheet 0.06
// For a job, the rule of its room before the rules of every room, and of
// those the one with the latest date on or before the time the job counts
// by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/figures.h"
#include "rules/job_log_format.h"

namespace korvu {

// Ten-thousandths of the smallest unit in one smallest unit.
constexpr long long PriceScale = 10000;

struct PriceRule {
  std::string room;  // "" for every room
  std::optional<WallTime> from;
  Supply supply = Supply::Paper;
  long long price = 0;  // in ten-thousandths of the smallest unit
};

struct PriceList {
  std::string currency;
  int decimals = 2;
  std::vector<PriceRule> rules;

  // The price of one sheet or ink unit used in `room` by a job that counts
  // by `when`.
  long long PriceOf(Supply supply, const std::string& room, WallTime when) const;
};

// The list of the file's `text`; none with `problem` ("LINE: what is wrong")
// for any mistake. `now` is for the dates of "from".
std::optional<PriceList> ParsePrices(std::string_view text, WallTime now, std::string& problem);

// A sum of amounts: wide enough for a million jobs of any sheets and ink a
// record may hold at any price a file may give.
using Amount = __int128;

// `amount` (in ten-thousandths) rounded half up to the smallest unit, in
// smallest units.
Amount Rounded(Amount amount);

// `units` of the smallest unit as the currency writes them: "12.34", "-0.05".
std::string MoneyText(Amount units, int decimals);

}  // namespace korvu

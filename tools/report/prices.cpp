/*
 * Turns the text of a price file into a checked list of rules, picks the price that applies to a
 * job, and rounds and writes sums of money. ParsePrices splits the text into words, settles the
 * currency, then reads each rule, handing dates to ParseDate and numbers to ParsePrice; the first
 * mistake met ends it with a message. PriceOf later searches the finished rules. Prices stay
 * integers throughout, so amounts built from them go through Rounded before MoneyText, which
 * expects smallest units.
 */
#include "prices.h"

#include <cctype>
#include <set>
#include <sstream>
#include <tuple>

#include "periods.h"

namespace korvu {
namespace {

// The most a price may be, in ten-thousandths of the smallest unit: ten
// thousand of a currency of two decimals.
constexpr long long PriceLimit = 10'000'000'000LL;

// `text` ("0.002") in ten-thousandths of the smallest unit of a currency of
// `decimals`; none when it is not a plain number, has more decimals than
// that allows, or is past PriceLimit.
std::optional<long long> ParsePrice(std::string_view text, int decimals) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    for (const char c : part) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
  };
  // An empty part passes the digit test, so ".5" and "5." are refused by checks of their own. The
  // cap of 12 whole digits keeps the loops below far from overflow, since PriceLimit is first
  // compared after one more digit.
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty()) ||
      fraction.size() > static_cast<size_t>(decimals) + 4 || whole.size() > 12) {
    return std::nullopt;
  }
  long long value = 0;
  for (const char c : whole) value = value * 10 + (c - '0');
  // Pads the fraction with zeros to a fixed length: with 2 decimals, "0.002" takes the six digits
  // 002000 and gives 2000, a fifth of a cent. The value never shrinks here, so passing the limit
  // midway is final.
  for (int i = 0; i < decimals + 4; ++i) {
    value = value * 10 + (static_cast<size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);
    if (value > PriceLimit) return std::nullopt;
  }
  return value;
}

}  // namespace

long long PriceList::PriceOf(Supply supply, const std::string& room, WallTime when) const {
  const auto last_name = [](const std::string& dir) {
    std::string name = dir;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // "/srv/lab/" has lost its trailing slash by now and gives "lab".
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
  };
  const PriceRule* best = nullptr;
  for (const PriceRule& rule : rules) {
    if (rule.supply != supply || (rule.from && *rule.from > when)) continue;
    if (!rule.room.empty() && rule.room != room && rule.room != last_name(room)) continue;
    // Tuples compare the room first, so a rule naming the room beats a general one of any later
    // date. A rule without a date ranks as the earliest time, below any dated rule already in
    // force. On equal rank the earlier rule in the list stays.
    const auto rank = [](const PriceRule& r) {
      return std::make_tuple(!r.room.empty(), r.from.value_or(WallTime::min()));
    };
    if (best == nullptr || rank(rule) > rank(*best)) best = &rule;
  }
  // A list from ParsePrices holds an undated rule for every room for both supplies, so the 0 is
  // reached only with a list built otherwise.
  return best == nullptr ? 0 : best->price;
}

std::optional<PriceList> ParsePrices(std::string_view text, WallTime now, std::string& problem) {
  PriceList list;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> split;
    for (std::string word; words >> word;) split.push_back(word);
    // Blank and comment lines are kept as empty entries, so that n + 1 is the line number in
    // messages.
    lines.push_back(std::move(split));
  }
  // The currency first, as its decimals bound the prices.
  bool currency = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::vector<std::string>& words = lines[n];
    if (words.empty() || words[0] != "currency") continue;
    const std::string at = std::to_string(n + 1) + ": ";
    if (currency) {
      problem = at + "a second currency";
      return std::nullopt;
    }
    if (words.size() != 3 || words[2].size() != 1 || words[2][0] < '0' || words[2][0] > '6') {
      problem = at + "\"currency\" takes a name and its decimals, 0 to 6";
      return std::nullopt;
    }
    currency = true;
    list.currency = words[1];
    list.decimals = words[2][0] - '0';
  }
  std::set<std::tuple<std::string, std::optional<WallTime>, Supply>> seen;
  bool base_sheet = false, base_ink = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::vector<std::string>& words = lines[n];
    if (words.empty() || words[0] == "currency") continue;
    const std::string at = std::to_string(n + 1) + ": ";
    PriceRule rule;
    // The index moves past each optional part: for "room lab from 2027-01-15 sheet 0.06" it goes
    // 0, 2, 4, and the supply and price must then be the last two words.
    size_t i = 0;
    if (words[i] == "room") {
      if (words.size() < i + 2) {
        problem = at + "\"room\" needs a name";
        return std::nullopt;
      }
      rule.room = words[i + 1];
      i += 2;
    }
    if (i < words.size() && words[i] == "from") {
      if (words.size() < i + 2) {
        problem = at + "\"from\" needs a date";
        return std::nullopt;
      }
      rule.from = ParseDate(words[i + 1], DateEnd::Start, now);
      if (!rule.from) {
        problem = at + "not a date: " + words[i + 1];
        return std::nullopt;
      }
      i += 2;
    }
    if (i >= words.size() || (words[i] != "sheet" && words[i] != "ink")) {
      problem = at + "expected \"sheet\" or \"ink\"" +
                (i < words.size() ? ", found \"" + words[i] + "\"" : std::string());
      return std::nullopt;
    }
    rule.supply = words[i] == "sheet" ? Supply::Paper : Supply::Ink;
    if (i + 2 != words.size()) {
      problem = at + "\"" + words[i] + "\" takes one price";
      return std::nullopt;
    }
    const std::optional<long long> price = ParsePrice(words[i + 1], list.decimals);
    if (!price) {
      problem = at + "not a price of at most " + std::to_string(list.decimals + 4) +
                " decimals: " + words[i + 1];
      return std::nullopt;
    }
    rule.price = *price;
    // Dates are compared as resolved times, so "from 2027-01" and "from 2027-01-01" clash.
    if (!seen.emplace(rule.room, rule.from, rule.supply).second) {
      problem = at + "a second price for the same room, date and supply";
      return std::nullopt;
    }
    if (rule.room.empty() && !rule.from) {
      (rule.supply == Supply::Paper ? base_sheet : base_ink) = true;
    }
    list.rules.push_back(std::move(rule));
  }
  if (!base_sheet || !base_ink) {
    problem = std::string("no price for ") + (base_sheet ? "an ink unit" : "a sheet") +
              " in every room and always (a line \"" + (base_sheet ? "ink" : "sheet") + " PRICE\")";
    return std::nullopt;
  }
  return list;
}

// Division drops the remainder towards zero, so a negative amount is rounded as its positive twin:
// 15000 gives 2 and -15000 gives -2.
Amount Rounded(Amount amount) {
  return amount >= 0 ? (amount + PriceScale / 2) / PriceScale
                     : -((-amount + PriceScale / 2) / PriceScale);
}

std::string MoneyText(Amount units, int decimals) {
  std::string digits;
  // The test for empty digits lets zero through once, giving "0".
  for (Amount rest = units < 0 ? -units : units; digits.empty() || rest > 0; rest /= 10) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
  }
  if (decimals > 0) {
    if (digits.size() <= static_cast<size_t>(decimals)) {
      // Leaves at least one digit before the point: 5 units with 2 decimals become "005", then
      // "0.05".
      digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
  }
  return (units < 0 ? "-" : "") + digits;
}

}  // namespace korvu

/*
 * Picks the parts of a job log out of a directory's file names and puts them in reading order,
 * oldest first. Two maps sort the dated and the numbered parts, and one backward walk over the
 * numbers both lists them and finds the gaps. Only names are examined; no file is opened.
 */
#include "history.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "base/figures.h"

namespace korvu {
namespace {

bool AllOf(std::string_view text, bool (*ok)(char)) {
  // all_of is true for an empty range, so emptiness is refused separately; the callers rely on
  // this when they look at rest.front() afterwards.
  return !text.empty() && std::all_of(text.begin(), text.end(), ok);
}

// isdigit is undefined for negative values, which a plain char can hold, hence the cast.
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool DateChar(char c) { return Digit(c) || c == '-' || c == '_'; }

}  // namespace

std::vector<LogPart> HistoryOrder(const std::vector<std::string>& names,
                                  std::vector<std::string>& gaps) {
  const std::string log = JobLog;
  std::map<std::string, LogPart> dated;  // by suffix
  std::map<long long, LogPart> numbered;
  bool current = false;
  for (const std::string& name : names) {
    if (name == log) {
      current = true;
      continue;
    }
    if (name.size() <= log.size() + 1 || name.compare(0, log.size(), log) != 0) continue;
    std::string_view rest = std::string_view(name).substr(log.size());
    const bool gzip = rest.ends_with(".gz");
    if (gzip) rest.remove_suffix(3);
    const char mark = rest.front();
    rest.remove_prefix(1);
    // Ten digits hold any number logrotate keeps and fit a long long.
    if (mark == '.' && AllOf(rest, Digit) && rest.size() <= 10 && rest.front() != '0') {
      // The number without ".gz" is the key, so a part present both plain and compressed is listed
      // once.
      numbered[std::stoll(std::string(rest))] = LogPart{name, gzip};
    } else if (mark == '-' && AllOf(rest, DateChar) && Digit(rest.front())) {
      dated[std::string(rest)] = LogPart{name, gzip};
    }
  }
  std::vector<LogPart> parts;
  parts.reserve(dated.size() + numbered.size() + 1);
  for (const auto& [suffix, part] : dated) parts.push_back(part);
  // Each run of numbers missing below the highest is one gap, however long.
  long long expected = numbered.empty() ? 0 : numbered.rbegin()->first;
  const auto gap = [&](long long highest, long long lowest) {
    if (highest < lowest) return;
    const std::string name = log + "." + std::to_string(lowest);
    gaps.push_back(highest == lowest ? name + " is missing: the history has a gap"
                                     : name + " to " + log + "." + std::to_string(highest) +
                                           " are missing: the history has a gap");
  };
  std::for_each(numbered.rbegin(), numbered.rend(), [&](const auto& numbered_part) {
    // For parts 5 and 2, the walk starts with 5 expected and finds no gap. At 2 it expects 4 and
    // reports 3 to 4, and the call after the loop reports 1.
    gap(expected, numbered_part.first + 1);
    parts.push_back(numbered_part.second);
    expected = numbered_part.first - 1;
  });
  gap(expected, 1);
  if (current) parts.push_back(LogPart{log, false});
  return parts;
}

}  // namespace korvu

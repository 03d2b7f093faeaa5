#include "history.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "base/figures.h"

namespace korvu {
namespace {

bool AllOf(std::string_view text, bool (*ok)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), ok);
}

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
      numbered[std::stoll(std::string(rest))] = LogPart{name, gzip};
    } else if (mark == '-' && AllOf(rest, DateChar) && Digit(rest.front())) {
      dated[std::string(rest)] = LogPart{name, gzip};
    }
  }
  std::vector<LogPart> parts;
  for (const auto& [suffix, part] : dated) parts.push_back(part);
  long long expected = numbered.empty() ? 0 : numbered.rbegin()->first;
  for (auto it = numbered.rbegin(); it != numbered.rend(); ++it) {
    for (; expected > it->first; --expected) {
      gaps.push_back(log + "." + std::to_string(expected) + " is missing: the history has a gap");
    }
    parts.push_back(it->second);
    expected = it->first - 1;
  }
  for (; expected >= 1; --expected) {
    gaps.push_back(log + "." + std::to_string(expected) + " is missing: the history has a gap");
  }
  if (current) parts.push_back(LogPart{log, false});
  return parts;
}

}  // namespace korvu

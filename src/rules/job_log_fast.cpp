#include "rules/job_log_fast.h"

#include <chrono>
#include <climits>

namespace korvu {
namespace {

// Reads LogLine's text from the front of `rest`; every step is false at
// the first byte that is not as LogLine writes it.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool Literal(std::string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
  }

  // A quoted text of printable ASCII, no quote or backslash in it.
  bool Text(std::string& value) {
    if (!Literal("\"")) return false;
    size_t i = 0;
    for (; i < rest_.size() && rest_[i] != '"'; ++i) {
      const auto c = static_cast<unsigned char>(rest_[i]);
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    if (i == rest_.size()) return false;
    value.assign(rest_.substr(0, i));
    rest_.remove_prefix(i + 1);
    return true;
  }

  // A whole number as JSON writes it that fits an int.
  bool Int(int& value) {
    const bool negative = Literal("-");
    size_t i = 0;
    long long n = 0;
    for (; i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9' && i < 11; ++i) {
      n = n * 10 + (rest_[i] - '0');
    }
    if (i == 0 || i == 11 || (i > 1 && rest_[0] == '0')) return false;
    n = negative ? -n : n;
    if (n < INT_MIN || n > INT_MAX || (negative && n == 0)) return false;
    value = static_cast<int>(n);
    rest_.remove_prefix(i);
    return true;
  }

  // A time as UtcText writes it, or null.
  bool Time(std::optional<WallTime>& value) {
    if (Literal("null")) {
      value.reset();
      return true;
    }
    WallTime when;
    if (!Time(when)) return false;
    value = when;
    return true;
  }

  bool Time(WallTime& value) {
    if (rest_.size() < 22 || rest_[0] != '"' || rest_[21] != '"') return false;
    const std::string_view t = rest_.substr(1, 20);
    static constexpr std::string_view Shape = "9999-99-99T99:99:99Z";
    for (size_t i = 0; i < Shape.size(); ++i) {
      const bool digit = t[i] >= '0' && t[i] <= '9';
      if (Shape[i] == '9' ? !digit : t[i] != Shape[i]) return false;
    }
    const auto number = [t](size_t at, size_t length) {
      int n = 0;
      for (size_t i = at; i < at + length; ++i) n = n * 10 + (t[i] - '0');
      return n;
    };
    const int year = number(0, 4), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    const std::chrono::year_month_day day{std::chrono::year(year),
                                          std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    // ParseUtcText's bounds: a real day from 1970 to 2200, a second of it.
    if (!day.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 59) {
      return false;
    }
    value = std::chrono::sys_days(day) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
            std::chrono::seconds(second);
    rest_.remove_prefix(22);
    return true;
  }

  bool TextOrNull(std::string& value) {
    if (Literal("null")) {
      value.clear();
      return true;
    }
    return Text(value);
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Reads the fields of a job's record in the order of LoggedJobFields, each
// as LogLine writes it; false at anything else, a part that goes on with
// another among them (left to the JSON reader).
bool ReadJobFieldsQuickly(Reader& read, LoggedJob& job) {
  for (const RecordField<LoggedJob>& field : LoggedJobFields) {
    const bool taken = std::visit(
        [&](auto member) {
          auto& value = job.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::optional<JobRef>>) {
            // Left out when there is none, which is all the quick reader takes.
            return field.omit_when_empty;
          } else {
            if (!read.Literal(std::string(",\"") + field.name + "\":")) return false;
            if constexpr (std::is_same_v<Value, std::optional<WallTime>>) {
              return read.Time(value);
            } else if constexpr (std::is_same_v<Value, std::string>) {
              return field.null_when_empty ? read.TextOrNull(value) : read.Text(value);
            } else {
              return read.Int(value);
            }
          }
        },
        field.member);
    if (!taken) return false;
  }
  return true;
}

}  // namespace

std::optional<LogRecord> ParseJobLineQuickly(std::string_view line) {
  Reader read(line);
  LogRecord record;
  LoggedJob job;
  std::string outcome;
  // The first field follows "run" without its comma.
  if (!read.Literal(R"({"kind":"job","time":)") || !read.Time(record.time) ||
      !read.Literal(R"(,"run":)") || !read.Text(record.run) || !ReadJobFieldsQuickly(read, job) ||
      !read.Literal(R"(,"outcome":)") || !read.Text(outcome) || !read.Literal("}") ||
      !read.AtEnd()) {
    return std::nullopt;
  }
  const std::optional<JobOutcome> known = OutcomeOf(outcome);
  if (!known) return std::nullopt;
  job.outcome = *known;
  record.what = std::move(job);
  return record;
}

}  // namespace korvu

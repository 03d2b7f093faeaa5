#include "periods.h"

#include <cctype>
#include <chrono>
#include <ctime>

namespace korvu {
namespace {

// True when `text` has `shape`, where '9' stands for any digit and every
// other character for itself: no signs or blanks get through to the scan.
bool HasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

int Number(std::string_view text, size_t at, size_t length) {
  int n = 0;
  for (size_t i = at; i < at + length; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// The local time of the fields given; none when they name no such day or
// minute. A time that summer time skips is moved on by the change, as
// mktime does; an hour that comes twice is taken the first time.
std::optional<WallTime> Local(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || year > 2200) return std::nullopt;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  const std::tm given = fields;
  const std::time_t t = std::mktime(&fields);
  if (t == -1 || fields.tm_year != given.tm_year || fields.tm_mon != given.tm_mon ||
      fields.tm_mday != given.tm_mday || fields.tm_min != given.tm_min ||
      fields.tm_sec != given.tm_sec || hour > 23) {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(t);
}

// The first second of the local day after `day` of `month`, found through
// mktime's count of days, so that a day of 23 or 25 hours ends where it does.
std::optional<WallTime> NextDay(int year, int month, int day) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day + 1;
  fields.tm_isdst = -1;
  const std::time_t t = std::mktime(&fields);
  if (t == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

std::tm LocalFields(WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

std::optional<WallTime> Bounded(std::optional<WallTime> start, std::optional<WallTime> next,
                                DateEnd end) {
  if (!start || !next) return std::nullopt;
  return end == DateEnd::Start ? start : std::optional(*next - std::chrono::seconds(1));
}

}  // namespace

std::optional<WallTime> ParseDate(std::string_view date, DateEnd end, WallTime now) {
  if (HasShape(date, "9999-99-99T99:99:99Z")) return ParseUtcText(date);
  if (date == "today" || date == "yesterday") {
    std::tm today = LocalFields(now);
    const int back = date == "yesterday" ? 1 : 0;
    // Through mktime, so that the day before the first of a month is found.
    today.tm_mday -= back;
    today.tm_hour = 12;  // clear of any change of summer time
    today.tm_isdst = -1;
    const std::time_t t = std::mktime(&today);
    if (t == -1) return std::nullopt;
    const std::tm day = LocalFields(std::chrono::system_clock::from_time_t(t));
    return Bounded(Local(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, 0, 0, 0),
                   NextDay(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday), end);
  }
  if (HasShape(date, "9999-99")) {
    const int year = Number(date, 0, 4), month = Number(date, 5, 2);
    const std::optional<WallTime> start = Local(year, month, 1, 0, 0, 0);
    if (!start) return std::nullopt;
    return Bounded(
        start, month == 12 ? Local(year + 1, 1, 1, 0, 0, 0) : Local(year, month + 1, 1, 0, 0, 0),
        end);
  }
  if (date.size() < 10 || !HasShape(date.substr(0, 10), "9999-99-99")) return std::nullopt;
  const int year = Number(date, 0, 4), month = Number(date, 5, 2), day = Number(date, 8, 2);
  if (date.size() == 10) {
    return Bounded(Local(year, month, day, 0, 0, 0), NextDay(year, month, day), end);
  }
  const bool minute = HasShape(date, "9999-99-99 99:99");
  if (!minute && !HasShape(date, "9999-99-99 99:99:99")) return std::nullopt;
  const int hour = Number(date, 11, 2), min = Number(date, 14, 2);
  const int sec = minute ? 0 : Number(date, 17, 2);
  const std::optional<WallTime> start = Local(year, month, day, hour, min, sec);
  if (!start || !minute) return start;
  return end == DateEnd::Start ? start : std::optional(*start + std::chrono::seconds(59));
}

std::optional<Period> ParsePeriod(std::string_view text) {
  if (text == "day") return Period::Day;
  if (text == "week") return Period::Week;
  if (text == "month") return Period::Month;
  return std::nullopt;
}

std::string PeriodOf(WallTime when, Period period) {
  const std::tm fields = LocalFields(when);
  char text[16];
  const char* format = period == Period::Day    ? "%Y-%m-%d"
                       : period == Period::Week ? "%G-W%V"
                                                : "%Y-%m";
  std::strftime(text, sizeof text, format, &fields);
  return text;
}

}  // namespace korvu

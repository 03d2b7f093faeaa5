// The calendar of a report: the dates --since, --until and --month take and
// the periods of --by, in local time (the TZ of the environment, as date(1)
// has it), so that a day is the print room's day across a change to or from
// summer time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rules/job_log_format.h"

namespace korvu {

// Which end of a date a bound takes: its first second or its last.
enum class DateEnd { Start, End };

// The first second of `date`, or its last one with DateEnd::End: a day
// ("2026-12-24"), a month ("2026-12"), a minute or a second of a day
// ("2026-12-24 19:00", "2026-12-24 19:00:30"), "today" or "yesterday" (as of
// `now`), all local; or a time of the log's own form in UTC
// ("2026-12-24T21:30:44Z"), which is that second either way. None for any
// other text, an impossible day or time included.
std::optional<WallTime> ParseDate(std::string_view date, DateEnd end, WallTime now);

// The periods of a table over time.
enum class Period { Day, Week, Month };
std::optional<Period> ParsePeriod(std::string_view text);  // "day", "week", "month"

// The local period that `when` falls in, as a text that sorts as the periods
// do: "2026-12-24", "2026-W52" (the ISO week, from Monday), "2026-12".
std::string PeriodOf(WallTime when, Period period);

}  // namespace korvu

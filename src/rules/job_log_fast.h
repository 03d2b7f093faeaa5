// The quick reading of a job log line: a job's record exactly as LogLine
// writes it (its keys in their order, no blank, every text plain printable
// ASCII), read in one pass without building a JSON value. ParseLogLine
// tries it first and reads any other line, which it declines, in full; the
// two agree on every line the quick one takes. Because a log of a million
// jobs is read in a second this way, where the JSON reader takes several.
#pragma once

#include <optional>
#include <string_view>

#include "rules/job_log_format.h"

namespace korvu {

// The record of `line` (without its line feed), or none when it is not a
// job's record in LogLine's own form.
std::optional<LogRecord> ParseJobLineQuickly(std::string_view line);

}  // namespace korvu

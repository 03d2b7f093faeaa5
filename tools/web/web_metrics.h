// korvu-web's /metrics: the printers' figures in the Prometheus text
// exposition format (version 0.0.4), a pure function of the live views like
// the other pictures (web_render.h).
//
// Per printer, labelled printer="NAME": gauges of the paper and ink on hand
// and of the jobs queued (from the last good board; absent before there is
// one), the state as a set of 0/1 gauges, whether a Korvu runs (absent when
// its lock cannot tell) and whether the board shown is stale. Then the
// counters of each printer's job log (job_log_counts.h), once it is counted
// whole: the jobs by outcome and the sheets and ink they used, per user too
// with UserLabels::On, the refills and what they added, and the lines that
// are no record.
//
// Per user, a log may name any number of users: the UserSeriesShown that used
// the most sheets have series of their own, and the rest are summed as
// user="other" (a user named "other" among them), so /metrics stays a few
// hundred KiB however many users a log names. A user who enters the top hands
// its totals from "other" to its own series, so "other" may fall back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web_render.h"

namespace korvu {

// The users with series of their own, and the name of the series of the rest.
inline constexpr size_t UserSeriesShown = 100;
inline constexpr char OtherUsers[] = "other";

std::string MetricsText(const std::vector<Printer>& printers, UserLabels users);

// `text` as a label value: \ " and line feed escaped, bytes that are not
// UTF-8 replaced by U+FFFD.
std::string MetricLabel(std::string_view text);

}  // namespace korvu

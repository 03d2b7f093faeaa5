// korvu-web's /metrics: the printers' figures in the Prometheus text
// exposition format (version 0.0.4), a pure function of the live views like
// the other pictures (web_render.h).
//
// Per printer, labelled printer="NAME": gauges of the paper and ink on hand
// and of the jobs queued (from the last good board; absent before there is
// one), the state as a set of 0/1 gauges, whether a Korvu runs (absent when
// its lock cannot tell) and whether the board shown is stale. Counters of
// the job log have a place of their own after the gauges (see MetricsText).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web_render.h"

namespace korvu {

std::string MetricsText(const std::vector<Printer>& printers);

// `text` as a label value: \ " and line feed escaped, bytes that are not
// UTF-8 replaced by U+FFFD.
std::string MetricLabel(std::string_view text);

}  // namespace korvu

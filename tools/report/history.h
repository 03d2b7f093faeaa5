// A room's history: its job log "jobs.log" and the older parts that
// logrotate moved away beside it, read oldest first as one log.
//
// logrotate names the parts "jobs.log.1" (the newest), "jobs.log.2", ...,
// each perhaps compressed ("jobs.log.2.gz"), or, with dated names,
// "jobs.log-20261224" (any suffix of digits, '-' and '_' after the dash,
// which sort as they were written), again perhaps ".gz". A numbered part
// missing between two that are there is a gap in the history, named as such.
#pragma once

#include <string>
#include <vector>

namespace korvu {

// One file of a history, by its name in the directory.
struct LogPart {
  std::string name;
  bool gzip = false;
};

// The parts of a history among the file names `names` (those of a room's
// directory, in any order), oldest first: the dated parts, then the
// numbered ones from the highest number, then "jobs.log" itself when it is
// there. `gaps` gets a text for each run of numbered parts missing, e.g.
// "jobs.log.2 is missing: the history has a gap", "jobs.log.3 to jobs.log.9
// are missing: ...".
std::vector<LogPart> HistoryOrder(const std::vector<std::string>& names,
                                  std::vector<std::string>& gaps);

}  // namespace korvu

// The jobs the last run left unprinted: at start-up, korvu --resume puts
// them back in the queue, each to go on from the line after the last one
// charged; without --resume, standard error names them.
//
// A job goes on only from the file it was measured from (its accepted
// record's identity), and only while the supplies on hand cover what it and
// the jobs resumed before it still need, as an admission would weigh them.
// Its printout is continued in place when it holds exactly the lines
// charged, with at most the uncharged next line after them, which is cut
// off (a kill between a line's write and its charge); a printout removed,
// cut or changed otherwise is left as it is and the rest goes into a new one.
#pragma once

#include <string>
#include <string_view>

#include "state/state.h"

namespace korvu {

// Runs on the console thread at start-up, once this run's start record is
// written and before any console line is read. With `resume` queues the
// jobs left, writes an accepted record for each and an unresumed record for
// each that cannot go on, says both on standard error and starts the
// scheduler; without it says on standard error which jobs are left. The
// accepted times and the records' come from `clock`.
void TakeUpLeftJobs(Clock& clock, bool resume) EXCLUDES(lock);

// The bytes the engine writes for the first `lines` pieces of `source`,
// read from its start, with the line feed after each full sheet, but for
// the last when `sheet_owed`. `more` is that text followed by what the
// engine would write next before its next charge (the owed sheet's line
// feed, then the next line, and its sheet's line feed when that line ends a
// sheet).
struct PrintedSoFar {
  std::string charged;
  std::string more;
};
PrintedSoFar PrintedText(std::FILE* source, int lines, bool sheet_owed);

}  // namespace korvu

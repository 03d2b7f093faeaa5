// The accounts of a working directory's job log, for the crash tests: every
// run reads as a start, its records and a stop whose numbers the next start
// shows; no record is written twice, none uses below zero or beyond what was
// measured, and no change of the supplies is unaccounted unless the test lets
// it be; and the first start, plus what the refills added and the unaccounted
// records changed, less what the jobs used, is what "paper.txt" and "ink.txt"
// hold. Each fault is a GoogleTest failure.
#pragma once

#include <string>
#include <vector>

#include "rules/job_log_format.h"

namespace korvu::test {

// Work a kill interrupted with some of it done: what a crash test is about.
struct WorkCut {
  int jobs = 0;         // interrupted jobs that had used ink
  int refills = 0;      // interrupted refills that had added some
  int unaccounted = 0;  // unaccounted records, when they are counted
};

// A crash test's setting from the environment (KORVU_CRASH_SEED, ...), or
// `otherwise` when it is not set.
unsigned FromEnvironment(const char* name, unsigned otherwise);

// What an "unaccounted" record is to the accounts: a fault (under plain
// kills every change of the supplies has its record), or a change of the
// supplies the run owned up to (when the status record could not always be
// replaced, as on a full disk).
enum class Unaccounted { Fault, Counted };

WorkCut ExpectLogAddsUp(const std::string& dir, int first_paper, int first_ink,
                        Unaccounted unaccounted = Unaccounted::Fault);

// A job as korvu --resume made it of its parts: its last part's record, what
// all its parts used, its printouts read in the order of its parts (each
// once), and the reason the last part was not resumed ("" when it was not
// left, or was resumed).
struct ResumedJob {
  LoggedJob last;
  int sheets_used = 0;
  int ink_used = 0;
  int lines_printed = 0;
  std::string printed;
  std::string not_resumed;
};

// Every job of the directory's job log, its parts joined by their "resumes"
// keys, in the order of their last parts' records. A part that goes on with
// no part of the log is a failure.
std::vector<ResumedJob> JobsByParts(const std::string& dir);

}  // namespace korvu::test

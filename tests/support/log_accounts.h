// The accounts of a working directory's job log, for the crash tests: every
// run reads as a start, its records and a stop whose numbers the next start
// shows; no record is written twice, none uses below zero or beyond what was
// measured, and no change of the supplies is unaccounted unless the test lets
// it be; and the first start, plus what the refills added and the unaccounted
// records changed, less what the jobs used, is what "paper.txt" and "ink.txt"
// hold. Each fault is a GoogleTest failure.
#pragma once

#include <string>

namespace korvu::test {

// Work a kill interrupted with some of it done: what a crash test is about.
struct WorkCut {
  int jobs = 0;         // interrupted jobs that had used ink
  int refills = 0;      // interrupted refills that had added some
  int unaccounted = 0;  // unaccounted records, when they are counted
};

// What an "unaccounted" record is to the accounts: a fault (under plain
// kills every change of the supplies has its record), or a change of the
// supplies the run owned up to (when the status record could not always be
// replaced, as on a full disk).
enum class Unaccounted { Fault, Counted };

WorkCut ExpectLogAddsUp(const std::string& dir, int first_paper, int first_ink,
                        Unaccounted unaccounted = Unaccounted::Fault);

}  // namespace korvu::test

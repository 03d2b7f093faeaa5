// The accounts of a working directory's job log, for the crash tests: every
// run reads as a start, its records and a stop whose numbers the next start
// shows; no record is written twice, none uses below zero or beyond what was
// measured, and no change of the supplies is unaccounted; and the first
// start, plus what the refills added, less what the jobs used, is what
// "paper.txt" and "ink.txt" hold. Each fault is a GoogleTest failure.
#pragma once

#include <string>

namespace korvu::test {

// Work a kill interrupted with some of it done: what a crash test is about.
struct WorkCut {
  int jobs = 0;     // interrupted jobs that had used ink
  int refills = 0;  // interrupted refills that had added some
};

WorkCut ExpectLogAddsUp(const std::string& dir, int first_paper, int first_ink);

}  // namespace korvu::test

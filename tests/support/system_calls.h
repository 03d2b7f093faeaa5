// The system calls of real korvu runs, counted by strace: what a console
// line costs. The black-box test holds the count; the benchmark reports it.
// strace counts every call it sees, so a count is the same on every run.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace korvu::test {

// The system calls of one console line, by name and in all, averaged over a
// run of many copies of it.
struct LineCost {
  std::map<std::string, double> by_name;  // "read", "write", ...
  double total = 0;
  std::string console;  // what the run of many lines printed
};

// The cost of the console line `line` to the `korvu` binary in `dir`: one
// run that reads `count` copies of it from a file, less one run that reads
// nothing, divided by `count`, counted by `strace -c -f` over every thread.
// Reading the input from the file adds a poll and a read a block of it (a
// few KiB), a small fraction of a call a line. No value when strace cannot
// trace here, or a run does not end with status 0 within a minute.
std::optional<LineCost> SystemCallsPerLine(const std::string& korvu, const std::string& dir,
                                           const std::string& line, int count);

// "openat 1, newfstatat 1, ...": the calls of `cost` by name, for a report.
std::string Breakdown(const LineCost& cost);

}  // namespace korvu::test

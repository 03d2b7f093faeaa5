// Runs a program to its end for black-box tests and collects what it prints
// on standard output and standard error, under a deadline.
#pragma once

#include <string>
#include <vector>

namespace korvu::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string out;
  std::string err;
};

// Runs `argv` in `cwd` with `env` added to this process's environment, and
// collects what it prints. Killed when it has not ended by the deadline.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd = ".",
                      const std::vector<std::string>& env = {});

}  // namespace korvu::test

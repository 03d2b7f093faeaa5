// Runs a companion program to its end for black-box tests and collects what
// it prints, under a deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace korvu::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string out;
  std::string err;
};

// Runs `argv` in `cwd` with `env` added to this process's environment (a
// program without a "/" is looked up in PATH), and collects what it prints.
// Killed when it has not ended within `timeout`.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd = ".",
                      const std::vector<std::string>& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// korvu-report with `args`, run as RunProgram runs a program.
ProgramRun RunReport(const std::vector<std::string>& args, const std::string& cwd = ".",
                     const std::vector<std::string>& env = {});

// "ASAN_OPTIONS=..." as this process has it, with the leak check off: for a
// program run under a tracer (strace), where LeakSanitizer cannot work, or
// where it cannot start the task it needs at the exit.
std::string WithoutLeakCheck();

}  // namespace korvu::test

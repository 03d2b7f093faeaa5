// The command lines of Korvu's programs, the server's and the companions':
// long options only, read by getopt_long, and one answer to --help and
// --version for every program.
//
// The rules are getopt_long's: an option's value follows it ("--dir DIR") or
// joins it ("--dir=DIR"); a unique prefix of an option's name stands for the
// option; options may stand after operands unless POSIXLY_CORRECT is set;
// "--" ends the options, and "-" alone is an operand. "--help" and
// "--version" are answered only when given alone, on standard output with
// status 0; beside anything else they are a usage error, as for korvu.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvu {

// What a program says of itself.
struct ProgramText {
  const char* name;     // "korvu-board"
  const char* version;  // the project's version
  const char* usage;    // the usage lines, each ended by a line feed
  const char* help;     // what --help prints after the usage; may be ""
};

// One option of a program besides --help and --version.
struct OptionSpec {
  const char* name;             // without its "--"
  const char* value = nullptr;  // what its value is ("a directory"); null: none
};

// One option as given.
struct GivenOption {
  size_t option;      // its index among the program's OptionSpecs
  std::string value;  // empty for an option without a value
};

// Exit status of a usage error.
constexpr int UsageStatus = 2;

struct CommandLine {
  enum class Outcome {
    Run,       // options and operands as given
    Answered,  // --help or --version was answered; exit with `status`
    Mistake,   // a usage error; `mistake` says what is wrong
  };
  Outcome outcome = Outcome::Run;
  int status = 0;                     // Answered: 0, or 1 when the answer could not be written
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // in the order given
  std::string mistake;                // e.g. "--board: unknown option", "--dir: needs a directory"
};

// Reads the command line `argv` of `program`, whose options are `options`.
// Answers a lone --help or --version itself. Leaves getopt's globals as the
// last call of getopt_long leaves them.
CommandLine ReadCommandLine(int argc, char** argv, const ProgramText& program,
                            std::span<const OptionSpec> options);

// A program's main: reads the command line, answers a lone --help or
// --version, and otherwise hands the line to `take`, which makes the
// program's options of it (an optional) or says what is wrong and makes none;
// then `run` runs with them. Returns the exit status: the answer's,
// UsageStatus when `take` made no options, or that of `run`.
template <class Take, class Run>
int RunCommandLine(int argc, char** argv, const ProgramText& program,
                   std::span<const OptionSpec> options, Take take, Run run) {
  const CommandLine line = ReadCommandLine(argc, argv, program, options);
  if (line.outcome == CommandLine::Outcome::Answered) return line.status;
  auto taken = take(line);
  if (!taken) return UsageStatus;
  return run(std::move(*taken));
}

// Writes "NAME: why" (when `why` is not empty) and the program's usage to
// standard error; returns UsageStatus.
int UsageError(const ProgramText& program, std::string_view why = {});

}  // namespace korvu

#include "base/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvu {
namespace {

// getopt_long's `val` for an option: OwnBase plus an own option's index, and
// Help and Version. All lie past the bytes, so an `optopt` below OwnBase is a
// short option's letter, and one from OwnBase on names a long option.
constexpr int OwnBase = 256;
constexpr int Help = 1 << 12;
constexpr int Version = Help + 1;

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

int Answer(const ProgramText& program, int which) {
  const std::string text = which == Help ? std::string(program.usage) + program.help
                                         : std::string(program.name) + " " + program.version + "\n";
  if (Write(text)) return 0;
  std::fprintf(stderr, "%s: cannot write: %s\n", program.name, std::strerror(errno));
  return 1;
}

// What is wrong with the option getopt_long has just refused (`got` is '?'
// or ':'), as it was typed. A short option is told by its letter; a long one
// stands whole at optind - 1.
std::string Refused(int got, char** argv, std::span<const OptionSpec> options) {
  if (optopt > 0 && optopt < OwnBase) {
    return std::string("-") + static_cast<char>(optopt) + ": unknown option";
  }
  const std::string typed = argv[optind - 1];
  if (optopt == 0) return typed + ": unknown option";
  if (got == '?') return typed + ": takes no value";
  const size_t own = static_cast<size_t>(optopt - OwnBase);
  return typed + ": needs " + (own < options.size() ? options[own].value : "a value");
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv, const ProgramText& program,
                            std::span<const OptionSpec> options) {
  std::vector<option> table;
  table.reserve(options.size() + 3);
  for (size_t i = 0; i < options.size(); ++i) {
    table.push_back({options[i].name, options[i].value ? required_argument : no_argument, nullptr,
                     OwnBase + static_cast<int>(i)});
  }
  table.push_back({"help", no_argument, nullptr, Help});
  table.push_back({"version", no_argument, nullptr, Version});
  table.push_back({nullptr, 0, nullptr, 0});

  CommandLine line;
  int answer = 0;
  // ":" first: a missing value is told apart from an unknown option, and
  // getopt itself prints nothing. optind 0 starts afresh.
  opterr = 0;
  optind = 0;
  for (int got; (got = getopt_long(argc, argv, ":", table.data(), nullptr)) != -1;) {
    if (got == '?' || got == ':') {
      line.outcome = CommandLine::Outcome::Mistake;
      line.mistake = Refused(got, argv, options);
      return line;
    }
    if (got == Help || got == Version) {
      answer = got;
    } else {
      line.options.push_back({static_cast<size_t>(got - OwnBase), optarg ? optarg : ""});
    }
  }
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  if (answer != 0) {
    if (argc != 2) {
      line.outcome = CommandLine::Outcome::Mistake;
      line.mistake =
          std::string(answer == Help ? "--help" : "--version") + ": takes no other arguments";
      return line;
    }
    line.outcome = CommandLine::Outcome::Answered;
    line.status = Answer(program, answer);
  }
  return line;
}

int UsageError(const ProgramText& program, std::string_view why) {
  if (!why.empty()) {
    std::fprintf(stderr, "%s: %.*s\n", program.name, static_cast<int>(why.size()), why.data());
  }
  std::fputs(program.usage, stderr);
  return UsageStatus;
}

}  // namespace korvu

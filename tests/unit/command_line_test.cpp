// The companions' one reader of command lines: getopt_long's rules, and the
// mistakes it names, for any program's options.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvu {
namespace {

constexpr ProgramText Program = {"korvu-test", "0", "usage: korvu-test [--dir DIR] [--json]\n", ""};
// GivenOf reports an option by its index here: 0 is "dir", 1 is "json". The second text makes an
// option take a value and completes the mistake "needs a directory"; "json" has none and refuses a
// value.
constexpr OptionSpec Options[] = {{"dir", "a directory"}, {"json"}};

CommandLine Read(std::vector<std::string> args) {
  // The program's name goes in before any pointer is taken, because inserting moves the strings
  // and would leave earlier pointers dangling.
  args.insert(args.begin(), "korvu-test");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  // By the convention for main, argv ends with a null pointer that argc doesn't count, hence the
  // one extra place reserved.
  argv.push_back(nullptr);
  return ReadCommandLine(static_cast<int>(args.size()), argv.data(), Program, Options);
}

using Given = std::vector<std::pair<size_t, std::string>>;

// Turns the options into plain pairs that can be compared and printed, keeping their order and any
// repeats, so "--dir a --dir=b" stays two entries.
Given GivenOf(const CommandLine& line) {
  Given given;
  for (const GivenOption& option : line.options) given.emplace_back(option.option, option.value);
  return given;
}

// An option that takes no value is given with an empty one, so "--json" reads as {1, ""}. Operands
// keep their order even when options stand between them.
TEST(CommandLineTest, OptionsAndOperands) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Given options;
    std::vector<std::string> operands;
  } cases[] = {
      {"nothing", {}, {}, {}},
      {"a value apart and joined", {"--dir", "a", "--dir=b"}, {{0, "a"}, {0, "b"}}, {}},
      {"an empty value", {"--dir="}, {{0, ""}}, {}},
      {"a unique prefix", {"--di", "a", "--j"}, {{0, "a"}, {1, ""}}, {}},
      {"options after operands", {"x", "--json", "y"}, {{1, ""}}, {"x", "y"}},
      {"a value that looks like an option", {"--dir", "--json"}, {{0, "--json"}}, {}},
      {"\"--\" ends the options", {"--json", "--", "--dir", "-x"}, {{1, ""}}, {"--dir", "-x"}},
      {"\"-\" is an operand", {"-"}, {}, {"-"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.args);
    EXPECT_EQ(line.outcome, CommandLine::Outcome::Run) << c.name << ": " << line.mistake;
    EXPECT_EQ(GivenOf(line), c.options) << c.name;
    EXPECT_EQ(line.operands, c.operands) << c.name;
  }
}

// The text before the colon is the argument as typed: the prefix "--d" isn't completed to "--dir".
// For short options it is only the letter at fault, so "-jx" gives "-j", which is unknown although
// "--j" is a valid prefix of "--json". When several things are wrong, the first one met is named,
// as in "--board --help".
TEST(CommandLineTest, MistakesAreNamedAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string mistake;
  } cases[] = {
      {{"--board", "x"}, "--board: unknown option"},
      {{"--board=1"}, "--board=1: unknown option"},
      {{"-x"}, "-x: unknown option"},
      {{"x", "-jx"}, "-j: unknown option"},
      {{"--dir"}, "--dir: needs a directory"},
      {{"--json", "--d"}, "--d: needs a directory"},
      {{"--json=yes"}, "--json=yes: takes no value"},
      {{"--help=1"}, "--help=1: takes no value"},
      {{"--help", "x"}, "--help: takes no other arguments"},
      {{"--json", "--version"}, "--version: takes no other arguments"},
      {{"--version", "--help"}, "--help: takes no other arguments"},
      {{"--board", "--help"}, "--board: unknown option"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.args);
    EXPECT_EQ(line.outcome, CommandLine::Outcome::Mistake) << c.mistake;
    // The expected mistake also labels the check above, so the rows need no names.
    EXPECT_EQ(line.mistake, c.mistake);
  }
}

}  // namespace
}  // namespace korvu

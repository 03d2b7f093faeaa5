// The command lines of the programs: --version and --help answer on standard
// output; anything else gets the usage on standard error and status 2, and
// korvu then leaves its working directory untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Both tests walk the table from Programs() and check status, standard output and standard error
// together. Each checked run gets its own new directory, so a file left by one run cannot be
// blamed on another. The usage expected for a refused command line is the program's own --help
// output, so its wording is not repeated here.
struct Program {
  const char* name;
  const char* binary;
  std::vector<std::vector<std::string>> wrong;  // argument lists refused
};

std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"korvu",
       KORVU_BINARY,
       {{"-x"}, {"demo"}, {"--version", "--help"}, {"--dir"}, {"--serve", "x"}, {""}}},
  };
#ifdef KORVU_BOARD_BINARY
  // Present only when the build defines KORVU_BOARD_BINARY; otherwise both tests cover korvu
  // alone.
  programs.push_back({"korvu-board", KORVU_BOARD_BINARY, {{"--dir"}, {"-x"}, {"--help", "x"}}});
#endif
  return programs;
}

TEST(ProgramArgumentsTest, VersionAndHelpAnswerOnStandardOutput) {
  for (const Program& program : Programs()) {
    TempDir dir;
    const ProgramRun version = RunProgram({program.binary, "--version"}, dir.path());
    EXPECT_EQ(version.status, 0) << program.name;
    EXPECT_EQ(version.out, std::string(program.name) + " " + KORVU_VERSION + "\n");
    EXPECT_EQ(version.err, "") << program.name;

    const ProgramRun help = RunProgram({program.binary, "--help"}, dir.path());
    EXPECT_EQ(help.status, 0) << program.name;
    // The blank after the name matters: without it, "usage: korvu-board" would also pass for
    // korvu.
    EXPECT_TRUE(help.out.starts_with("usage: " + std::string(program.name) + " ")) << help.out;
    EXPECT_EQ(help.err, "") << program.name;
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{}) << program.name;
  }
}

TEST(ProgramArgumentsTest, OtherArgumentsGetTheUsageAndStatusTwo) {
  for (const Program& program : Programs()) {
    const std::string usage = RunProgram({program.binary, "--help"}).out;
    for (const std::vector<std::string>& arguments : program.wrong) {
      TempDir dir;
      std::vector<std::string> argv = {program.binary};
      // The entry {""} adds one empty argument, which is not the same as passing none.
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const ProgramRun run = RunProgram(argv, dir.path());
      // The brackets make a std::string first; name + " " would add two pointers and not compile.
      const std::string shown = program.name + (" " + testing::PrintToString(arguments));
      EXPECT_EQ(run.status, 2) << shown;
      EXPECT_EQ(run.out, "") << shown;
      EXPECT_EQ(run.err, usage) << shown;
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{}) << shown;
    }
  }
}

}  // namespace
}  // namespace korvu::test

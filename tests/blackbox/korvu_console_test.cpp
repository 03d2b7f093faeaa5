// korvu-console beside a serving korvu: through a pipe, and at a terminal
// (tmux) with its history, the board's messages inline with the reason of a
// refusal, and the detach that leaves Korvu serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_client.h"
#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/tmux_pane.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

bool Contains(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(KorvuConsoleTest, ThroughAPipe) {
  StockedDir dir;
  KorvuProcess korvu(dir.path(), true, {}, {"--serve"});
  const ProgramRun run =
      RunProgram({"sh", "-c", "printf 'nobody a.txt\\nsomebody b.txt' | \"$0\" --dir \"$1\"",
                  KORVU_CONSOLE_BINARY, dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The last line, without its line feed, is answered before the detach.
  EXPECT_EQ(run.out, "nobody is not exist in User DB.\nsomebody is not exist in User DB.\n");
  // Korvu serves on, for the next console.
  ConsoleClient next(dir.path());
  EXPECT_TRUE(next.connected());
  EXPECT_TRUE(korvu.WaitForOutput("console 1 detached"));
}

TEST(KorvuConsoleTest, NoKorvuAndUsage) {
  TempDir dir;
  const ProgramRun none = RunProgram({KORVU_CONSOLE_BINARY, "--dir", dir.path()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "korvu-console: no Korvu serves " + dir.path() + " (" + dir.path() +
                          "/korvu.sock: No such file or directory)\n");
  EXPECT_EQ(RunProgram({KORVU_CONSOLE_BINARY, "x"}).status, 2);
}

TEST(KorvuConsoleTest, AtATerminal) {
  StockedDir dir({.paper = "95"});
  KorvuProcess korvu(dir.path(), true, {}, {"--serve"});
  TmuxPane pane({KORVU_CONSOLE_BINARY, "--dir", dir.path()}, 120, 24);
  ASSERT_TRUE(
      pane.WaitForScreen([](const auto& rows) { return Contains(rows, "korvu>"); }, "the prompt"));
  pane.SendKeys("Admin A4 50");
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitForScreen(
      [](const auto& rows) {
        return Contains(rows,
                        "board: Cannot execute command. (95 sheets on hand: 50 more would "
                        "make 145, over the 100 the printer holds)");
      },
      "the refusal with its reason"));
  // One note for the refusal: the board's message waits for its record.
  EXPECT_EQ(Occurrences(pane.Capture(), "board: "), 1u) << pane.Capture();
  // The history brings the line back, and it is changed and sent again:
  // the same message, another refusal, a second note.
  pane.SendKeys("Up");
  pane.SendKeys("BSpace");
  pane.SendKeys("1");
  ASSERT_TRUE(
      pane.WaitForScreen([](const auto& rows) { return Contains(rows, "korvu> Admin A4 51"); },
                         "the line from the history"));
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitForScreen(
      [](const auto& rows) {
        return Contains(rows, "board: Cannot execute command. (95 sheets on hand: 51 more");
      },
      "the second refusal"));
  pane.SendKeys("C-d");
  ASSERT_TRUE(WaitFor([&] { return pane.ExitStatus().has_value(); }));
  EXPECT_EQ(pane.ExitStatus(), 0);
  EXPECT_TRUE(korvu.WaitForOutput("console 1 detached"));
  ConsoleClient next(dir.path());
  EXPECT_TRUE(next.connected());
}

}  // namespace
}  // namespace korvu::test

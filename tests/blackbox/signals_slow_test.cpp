// The operator's signals. The first SIGINT, SIGTERM or SIGHUP ends the input:
// the job that prints finishes and Korvu exits with status 0, its input still
// open. A second one stops it at once, after the write under way: it exits
// with 128 plus the signal's number, leaves no temporary, and the supply
// files hold the numbers on its last board. The first Ctrl-C says so on
// standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

std::string Printed(const TempDir& dir) {
  const std::vector<std::string> names = ListDir(dir / "Print");
  return names.size() == 1 ? ReadFile(dir / ("Print/" + names[0]))
                           : "<" + std::to_string(names.size()) + " outputs>";
}

TEST(SignalTest, FirstDrainsSecondStops) {
  struct Case {
    const char* name;
    int first, second;  // second: 0 for none
    bool refill;        // a refill runs when the signals come
    int status;
  };
  const Case cases[] = {
      {"SIGINT once", SIGINT, 0, false, 0},
      {"SIGTERM once", SIGTERM, 0, false, 0},
      {"SIGHUP once", SIGHUP, 0, false, 0},
      {"SIGTERM once, with a refill", SIGTERM, 0, true, 0},
      {"SIGTERM twice", SIGTERM, SIGTERM, false, 128 + SIGTERM},
      {"SIGINT then SIGHUP", SIGINT, SIGHUP, false, 128 + SIGHUP},
      {"SIGTERM twice, with a refill", SIGTERM, SIGTERM, true, 128 + SIGTERM},
  };
  const std::string job = Lines(30, "ab");  // 3 sheets, 60 units
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StockedDir dir({.paper = "50"});
    WriteFile(dir / "a.txt", job);
    KorvuProcess korvu(dir.path());
    korvu.SendLine("alice a.txt");
    ASSERT_TRUE(korvu.WaitForBoard([](const std::string& b) {
      const BoardParse parse = ParseBoard(b);
      return parse.board && parse.board->state == "printing" && parse.board->ink < 3000;
    }));
    if (c.refill) {
      korvu.SendLine("Admin A4 30");
      ASSERT_TRUE(korvu.WaitForBoard([](const std::string& b) {
        const BoardParse parse = ParseBoard(b);
        return parse.board && parse.board->state == "Recharging";
      }));
    }
    korvu.Kill(c.first);
    if (c.second != 0) {
      // Taken before the second is sent: two of a kind pending are one.
      ASSERT_TRUE(WaitFor([&] { return korvu.StatusField("ShdPnd") == 0; }));
      korvu.Kill(c.second);
    }
    EXPECT_EQ(korvu.WaitForExit(), c.status);
    // The first Ctrl-C says at once what it does, and what a second would.
    constexpr std::string_view Notice =
        "korvu: finishing the accepted work; press Ctrl-C again to stop now\n";
    EXPECT_EQ(Occurrences(korvu.Output(), Notice), c.first == SIGINT ? 1u : 0u);

    const BoardParse last = ParseBoard(korvu.Board());
    ASSERT_TRUE(last.board) << last.problem;
    EXPECT_EQ(ReadFile(dir / "paper.txt"), std::to_string(last.board->paper));
    EXPECT_EQ(ReadFile(dir / "ink.txt"), std::to_string(last.board->ink));
    EXPECT_FALSE(HasTemporary(dir));
    if (c.second == 0) {
      // Everything accepted was done.
      EXPECT_EQ(Printed(dir),
                Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n" + Lines(10, "ab") + "\n");
      EXPECT_EQ(last.board->ink, 2940);
      EXPECT_EQ(last.board->paper, c.refill ? 77 : 47);
      EXPECT_EQ(last.board->end, 0);
    } else {
      // Stopped within the job, and only what was printed was used.
      const std::string printed = Printed(dir);
      EXPECT_LT(Occurrences(printed, "ab\n"), 30u) << printed;
      EXPECT_EQ(last.board->ink, 3000 - 2 * static_cast<int>(Occurrences(printed, "ab\n")));
      if (!c.refill) {
        EXPECT_EQ(last.board->paper, 50 - static_cast<int>(Occurrences(printed, "\n\n")));
      }
    }
  }
}

}  // namespace
}  // namespace korvu::test

// Korvu killed with SIGKILL at random moments of a busy second or two: a job
// of three sheets printing, a refill running and a user being removed from a
// registry of 30000 names. After every kill the supply files hold a whole
// number each and "User.txt" is the registry from before the removal or from
// after it; the next start-up removes what the kill left half done and shows
// on its first board the numbers in the files.
//
// The kill moments come from a seeded generator: a failure prints the seed,
// and KORVU_CRASH_SEED runs the test with another one.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

constexpr int Rounds = 30;
constexpr int Names = 30000;

std::string UserName(int i) {
  std::string digits = std::to_string(i);
  return "user" + std::string(5 - digits.size(), '0') + digits;
}

std::string RegistryOf(const std::vector<std::string>& names) {
  std::string registry;
  for (const std::string& name : names) registry += name + "\n";
  return registry;
}

unsigned Seed() {
  if (const char* text = std::getenv("KORVU_CRASH_SEED")) return std::strtoul(text, nullptr, 10);
  return 20261222;
}

TEST(CrashTest, KilledAtRandomMomentsTheFilesStayWholeAndTheNextStartUpReadsThem) {
  const unsigned seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set KORVU_CRASH_SEED to run it again)");
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> late_ms(0, 2500);
  // One kill in three comes early, while the removal rewrites the registry.
  std::uniform_int_distribution<int> early_ms(0, 60);

  std::vector<std::string> names = {"alice"};
  for (int i = 0; i < Names; ++i) names.push_back(UserName(i));
  StockedDir dir({.users = RegistryOf(names), .paper = "50", .ink = "2500"});
  WriteFile(dir / "job.txt", Lines(30, "ab"));

  int temporaries_left = 0;
  int kills = 0;
  for (int round = 0; round <= Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::optional<int> paper = WholeInteger(ReadFile(dir / "paper.txt"));
    const std::optional<int> ink = WholeInteger(ReadFile(dir / "ink.txt"));
    ASSERT_TRUE(paper) << "torn paper.txt: \"" << ReadFile(dir / "paper.txt") << '"';
    ASSERT_TRUE(ink) << "torn ink.txt: \"" << ReadFile(dir / "ink.txt") << '"';
    if (HasTemporary(dir)) ++temporaries_left;

    auto korvu = std::make_unique<KorvuProcess>(dir.path());
    const BoardParse first = ParseBoard(korvu->Board());
    ASSERT_TRUE(first.board) << first.problem;
    EXPECT_EQ(first.board->ink, *ink);
    EXPECT_EQ(first.board->paper, *paper);
    EXPECT_EQ(first.board->end, 0);
    EXPECT_EQ(first.board->state, "waiting");
    EXPECT_FALSE(HasTemporary(dir)) << "start-up leaves no temporary of the killed run";
    if (round == Rounds) {
      korvu->CloseInput();
      EXPECT_EQ(korvu->WaitForExit(), 0);
      break;
    }

    korvu->SendLine("alice job.txt");
    ASSERT_TRUE(korvu->WaitForBoard([](const std::string& text) {
      const BoardParse parse = ParseBoard(text);
      return parse.board && parse.board->state == "printing";
    }));
    if (round % 2 == 0 && *paper < 100) {
      korvu->SendLine("Admin A4 " + std::to_string(std::min(30, 100 - *paper)));
    } else if (*ink < 3000) {
      korvu->SendLine("Admin Ink " + std::to_string(std::min(300, 3000 - *ink)));
    }
    const std::vector<std::string> before = names;
    std::vector<std::string> after = names;
    std::erase(after, UserName(round));
    korvu->SendLine("Admin Del " + UserName(round));

    const int delay = round % 3 == 0 ? early_ms(random) : late_ms(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    korvu->Kill(SIGKILL);
    RecordProperty("kills", ++kills);
    korvu->WaitForExit();
    korvu.reset();

    const std::string registry = ReadFile(dir / "User.txt");
    if (registry == RegistryOf(after)) {
      names = after;
    } else {
      ASSERT_EQ(registry.size(), RegistryOf(before).size())
          << "torn User.txt: killed " << delay << " ms in";
      ASSERT_TRUE(registry == RegistryOf(before)) << "torn User.txt: killed " << delay << " ms in";
    }
  }
  RecordProperty("temporaries_left_by_kills", temporaries_left);
}

}  // namespace
}  // namespace korvu::test

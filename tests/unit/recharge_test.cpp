// Refills in process: the capacity test, the steps on the manual clock, what
// the supply file and the board show at each second, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/changes.h"
#include "base/supply_file.h"
#include "base/threads.h"
#include "rules/board_format.h"
#include "rules/refill_plan.h"
#include "supplies/supplies.h"
#include "support/manual_clock.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::PathExists;
using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

// The board file as the shared parser reads it; an empty board when it does
// not parse, which no expectation matches.
Board ReadBoard() {
  // A board that does not parse is a recorded failure, not a fatal one, so the fallback board lets
  // the caller's remaining checks run.
  const BoardParse parse = ParseBoard(ReadFile("DisplayContent.txt"));
  EXPECT_TRUE(parse.board.has_value()) << parse.problem;
  return parse.board.value_or(Board{});
}

// The board's number of the supply a refill fills.
std::string BoardSupply(bool paper) {
  const Board board = ReadBoard();
  return std::to_string(paper ? board.paper : board.ink);
}

// Sets the file and the number in memory to the same value. A refill adds to the number in memory,
// so a test that set the file alone would start from whatever an earlier test left there.
void StartWith(int paper, int ink) {
  WriteFile("paper.txt", std::to_string(paper));
  WriteFile("ink.txt", std::to_string(ink));
  now_display.paper.store(paper);
  now_display.ink.store(ink);
}

// Filling up to exactly 100 sheets or 3000 ink units is allowed: 25 on 75 passes, 25 on 76 is
// refused. The supply's name matches in either case but must match whole, so "A4s" is refused. One
// missing count gives Uncounted even when the other supply is the one to fill. In the last case
// the sum is 0, yet the verdict is Refused, so an amount beyond int is not accepted on the
// strength of its sum.
TEST(RechargeVerdictTest, CapacityTest) {
  const auto Paper = RechargeVerdict::Paper;
  const auto Ink = RechargeVerdict::Ink;
  const auto Refused = RechargeVerdict::Refused;
  const auto Uncounted = RechargeVerdict::Uncounted;
  struct Case {
    const char* supply;
    long long amount;
    std::optional<int> paper, ink;
    RechargeVerdict verdict;
  } cases[] = {
      {"A4", 25, 75, 0, Paper},
      {"A4", 25, 76, 0, Refused},
      {"a4", 100, -5, 0, Paper},
      {"A4", 1, 100, 0, Refused},
      {"INK", 250, 0, 2750, Ink},
      {"Ink", 250, 0, 2751, Refused},
      {"ink", 3000, 100, -1, Ink},
      {"A4", 5, std::nullopt, 0, Uncounted},
      {"Ink", 5, 0, std::nullopt, Uncounted},
      {"A4", 5, 0, std::nullopt, Uncounted},
      {"A4s", 5, 0, 0, Refused},
      {"A4", 2147483648LL, -2147483647 - 1, 0, Refused},
  };
  for (const Case& c : cases) {
    // A missing count prints as -999, a number that none of the cases uses.
    EXPECT_EQ(JudgeRecharge(c.supply, c.amount, c.paper, c.ink), c.verdict)
        << c.supply << " " << c.amount << " on " << c.paper.value_or(-999) << "/"
        << c.ink.value_or(-999);
  }
}

// Paper rises by 10 a second and ink by 100, each step following its sleep, and the last step adds
// what remains. So 25 sheets on 75 sleep three times, at 75, 85 and 95, and end at 100. A negative
// supply is filled from where it stands: 100 on -5 ends at 95.
TEST(RechargeTest, StepsOneASecondToTheFileAndTheBoard) {
  struct Case {
    const char* name;
    Supply supply;
    int on_hand;
    int amount;
    std::vector<std::string> at_each_sleep;  // the supply file when each second begins
    std::string last;
    std::string message;
  } cases[] = {
      {"paper 25 on 75", Supply::Paper, 75, 25, {"75", "85", "95"}, "100", "Recharging is done"},
      {"ink 250", Supply::Ink, 2000, 250, {"2000", "2100", "2200"}, "2250", "Recharging is done."},
      {"paper 100 on -5",
       Supply::Paper,
       -5,
       100,
       {"-5", "5", "15", "25", "35", "45", "55", "65", "75", "85"},
       "95",
       "Recharging is done"},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    const bool paper = c.supply == Supply::Paper;
    // The supply that is not refilled gets a fixed number, 50 sheets or 1000 ink units, which has
    // to be unchanged at the end.
    StartWith(paper ? c.on_hand : 50, paper ? 1000 : c.on_hand);
    const std::string file = paper ? "paper.txt" : "ink.txt";
    {
      MutexLock guard(lock);
      now_display.state = StatePrinting;
    }
    // The caller sets the busy flag and Recharge clears it when it is done, as checked at the end
    // of the loop.
    status.rechargeBusy.store(1);
    ManualClock clock;
    std::vector<std::string> files, boards;
    // Runs as each sleep begins, so the file and the board must already agree on the step before
    // the second passes, with the pause still on.
    clock.OnSleep([&](int) {
      files.push_back(ReadFile(file));
      boards.push_back(BoardSupply(paper));
      EXPECT_EQ(ReadBoard().state, "Recharging") << c.name;
      EXPECT_EQ(status.rechargePause.load(), 1) << c.name;
    });
    Recharge(clock, c.supply, c.amount);

    EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>(c.at_each_sleep.size(), 1s))
        << c.name;
    EXPECT_EQ(files, c.at_each_sleep) << c.name;
    EXPECT_EQ(boards, c.at_each_sleep) << c.name;
    EXPECT_EQ(ReadFile(file), c.last) << c.name;
    EXPECT_EQ(BoardSupply(paper), c.last) << c.name;
    EXPECT_EQ(ReadBoard().state, "printing") << c.name << ": the state it found";
    EXPECT_EQ(ReadBoard().message, c.message) << c.name;
    EXPECT_EQ(ReadFile(paper ? "ink.txt" : "paper.txt"), paper ? "1000" : "50") << c.name;
    EXPECT_EQ(status.rechargePause.load(), 0) << c.name;
    EXPECT_EQ(status.rechargeBusy.load(), 0) << c.name;
  }
}

// The first step's "paper.txt" cannot be replaced (a directory stands at its
// name, as a full disk refuses it): no further step is added until it is
// written, tried every 200 ms with the board naming the file; after a minute
// the refill ends with what it has added.
TEST(RechargeTest, StepWaitsForASupplyFileThatCannotBeWritten) {
  struct Case {
    const char* name;
    int room_at;  // the retry at which the file can be written again; 0: never
    std::string file, message;
    int added;
    std::string outcome;
  } cases[] = {
      {"written at the 3rd try", 3, "80", "Recharging is done", 30, "done"},
      {"never written", 0, "60",
       "paper.txt cannot be written (Is a directory): the refill is stopped.", 10, "interrupted"},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    StartWith(50, 3000);
    ManualClock clock;
    std::vector<int> on_hand;  // at each retry
    std::string waiting;
    clock.OnSleep([&](int n) {
      if (n == 1) {
        ASSERT_EQ(unlink("paper.txt"), 0);
        ASSERT_EQ(mkdir("paper.txt", 0755), 0);
        return;
      }
      if (n == 2) waiting = ReadBoard().message;
      if (clock.Sleeps().back() == 1s) return;
      on_hand.push_back(now_display.paper.load());
      if (c.room_at != 0 && static_cast<int>(on_hand.size()) == c.room_at) {
        ASSERT_EQ(rmdir("paper.txt"), 0);
      }
    });
    Recharge(clock, Supply::Paper, 30);
    EXPECT_EQ(waiting, "paper.txt cannot be written (Is a directory): the refill waits.") << c.name;
    EXPECT_EQ(on_hand.size(), c.room_at != 0 ? 3u : 300u) << c.name;
    EXPECT_TRUE(std::all_of(on_hand.begin(), on_hand.end(), [](int n) { return n == 60; }))
        << c.name << ": no step while the file is behind";
    if (c.room_at == 0) {
      // The next writer of the file carries the number the refill reached.
      ASSERT_EQ(rmdir("paper.txt"), 0);
      EXPECT_EQ(AwaitSuppliesSaved(clock, {"", ""}, [] { return false; }), SupplyWait::Saved);
    }
    EXPECT_EQ(ReadFile("paper.txt"), c.file) << c.name;
    EXPECT_EQ(ReadBoard().message, c.message) << c.name;
    const nlohmann::json record = nlohmann::json::parse(ReadFile("jobs.log"));
    EXPECT_EQ(record["added"], c.added) << c.name;
    EXPECT_EQ(record["outcome"], c.outcome) << c.name;
    EXPECT_EQ(status.rechargePause.load(), 0) << c.name;
  }
}

// The refill has to add each step to the number as it stands then. One that worked out 75 + 25 =
// 100 at the start and wrote that would lose the sheet used meanwhile; the right end is 100 - 1 =
// 99.
TEST(RechargeTest, KeepsTheConsumptionOfAPrintStepUnderWay) {
  ScopedWorkdir dir;
  StartWith(75, 3000);
  ManualClock clock;
  clock.OnSleep([](int n) {
    if (n != 2) return;
    // What the print engine does for a sheet that began before the pause.
    now_display.paper.fetch_sub(1);
    // Writes the lowered number to the file, so it has to come after the subtraction.
    EXPECT_TRUE(WriteSupply(Supply::Paper));
  });
  Recharge(clock, Supply::Paper, 25);
  EXPECT_EQ(ReadFile("paper.txt"), "99");
  EXPECT_EQ(ReadBoard().paper, 99);
}

// Recharge puts back the state it found, here printing, only if nobody has changed the state
// since. Ten sheets are a single step, so the callback runs once, and the state it sets has to
// outlast the refill.
TEST(RechargeTest, StateSetDuringTheRefillStays) {
  ScopedWorkdir dir;
  StartWith(0, 0);
  {
    MutexLock guard(lock);
    now_display.state = StatePrinting;
  }
  ManualClock clock;
  clock.OnSleep([](int) {
    // A cancel handled while the refill runs.
    MutexLock guard(lock);
    now_display.state = StateWating;
  });
  Recharge(clock, Supply::Paper, 10);
  EXPECT_EQ(ReadBoard().state, "wating");
}

// Takes the change count before the refill, during its single sleep and after it. It has to grow
// in both intervals, since a thread that waits for a change would otherwise not learn that the
// pause began or ended.
TEST(RechargeTest, PauseIsAnnouncedAtItsStartAndItsEnd) {
  ScopedWorkdir dir;
  StartWith(0, 0);
  ManualClock clock;
  const unsigned before = ChangeCount();
  unsigned during = 0;
  clock.OnSleep([&](int) { during = ChangeCount(); });
  Recharge(clock, Supply::Ink, 100);
  EXPECT_GT(during, before) << "no NotifyChange after setting rechargePause";
  EXPECT_GT(ChangeCount(), during) << "no NotifyChange after clearing rechargePause";
}

// Runs the command as the dispatcher hands it over, with the flag set.
std::string RechargeCommand(const char* supply, const char* amount) {
  // The words are copied without a length check, so a supply or amount passed here must fit in one
  // word of CommandArgs.
  auto args = std::make_unique<CommandArgs>();
  std::strcpy(args->word[0], "Admin");
  std::strcpy(args->word[1], supply);
  std::strcpy(args->word[2], amount);
  status.rechargeBusy.store(1);
  testing::internal::CaptureStdout();
  RechargeManageInterface(std::move(args));
  return testing::internal::GetCapturedStdout();
}

// There are two kinds of refusal. An amount beyond capacity puts a message on the board and prints
// nothing; a supply file that gives no number prints to the console and leaves the board
// unwritten. "30 sheets" is read as 30, and 71 + 30 = 101 is too much. With the ink file edited to
// -5000, 100 more would fit, but the number in memory gives 2950 + 100 = 3050, so it is refused.
TEST(RechargeManageTest, RefusalsChangeNoSupply) {
  const std::string uncounted = "Can't count current paper & ink\n\n";
  struct Case {
    const char* name;
    std::optional<std::string> paper, ink;  // the files; none: missing
    int paper_on_hand, ink_on_hand;         // the board's numbers
    const char* supply;
    const char* amount;
    std::string console;
    std::optional<std::string> message;  // the board's; none: board not written
  } cases[] = {
      {"paper beyond capacity", "80", "0", 80, 0, "A4", "25", "", "Cannot execute command."},
      {"ink beyond capacity", "0", "2900", 0, 2900, "ink", "101", "", "Cannot execute command."},
      {"digits then letters count", "71", "0", 71, 0, "A4", "30 sheets", "",
       "Cannot execute command."},
      // The test takes the number the refill adds to, not a file edited by
      // hand.
      {"paper file edited below the board", "0", "0", 95, 0, "A4", "10", "",
       "Cannot execute command."},
      {"ink file edited below the board", "0", "-5000", 0, 2950, "Ink", "100", "",
       "Cannot execute command."},
      {"paper file missing", std::nullopt, "0", 0, 0, "A4", "5", uncounted, std::nullopt},
      {"ink file missing at a paper refill", "0", std::nullopt, 0, 0, "A4", "5", uncounted,
       std::nullopt},
      {"ink file holds no number", "0", "lots", 0, 0, "Ink", "5", uncounted, std::nullopt},
      {"paper file empty", "", "0", 0, 0, "A4", "5", uncounted, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    if (c.paper) WriteFile("paper.txt", *c.paper);
    if (c.ink) WriteFile("ink.txt", *c.ink);
    // Set apart from the files, because some cases need the two to differ.
    now_display.paper.store(c.paper_on_hand);
    now_display.ink.store(c.ink_on_hand);
    EXPECT_EQ(RechargeCommand(c.supply, c.amount), c.console) << c.name;
    EXPECT_EQ(status.rechargeBusy.load(), 0) << c.name;
    EXPECT_EQ(status.rechargePause.load(), 0) << c.name;
    if (c.message) {
      // The board lists ink before paper, the reverse of the order in which the cases give them.
      EXPECT_EQ(ReadFile("DisplayContent.txt"), std::to_string(c.ink_on_hand) + "\n" +
                                                    std::to_string(c.paper_on_hand) +
                                                    "\n0\n0\nwaiting\n" + *c.message)
          << c.name;
    } else {
      EXPECT_FALSE(PathExists("DisplayContent.txt")) << c.name;
    }
    // A missing file and an empty one both read as "", so existence is checked separately; a
    // refusal must not create the file either.
    EXPECT_EQ(PathExists("paper.txt"), c.paper.has_value()) << c.name;
    EXPECT_EQ(ReadFile("paper.txt"), c.paper.value_or("")) << c.name;
    EXPECT_EQ(ReadFile("ink.txt"), c.ink.value_or("")) << c.name;
  }
}

}  // namespace
}  // namespace korvu

// Bursts of every kind of command against a job that prints, while a reader
// reads the board as fast as it can. Every board read is whole and its queue
// holds together; the run ends within its bound once input ends (no
// deadlock), and the files agree with the board at the end. Under the
// ThreadSanitizer build, any race ends korvu with a report, and the exit
// status tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "reading/board_file.h"
#include "rules/board_format.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

constexpr int Bursts = 6;

// What is wrong with a board read, or "" when nothing is.
std::string QueueProblem(const BoardRead& read) {
  if (read.found != BoardFound::Board) return "not a whole board: " + read.problem;
  const Board& board = read.board;
  if (board.top < 0 || board.top > 1) return "top " + std::to_string(board.top);
  if (board.end < 0 || board.end > 5) return "end " + std::to_string(board.end);
  if (static_cast<int>(board.jobs.size()) != board.end) return "jobs listed differ from end";
  if (board.top == 1 && board.end == 0) return "top 1 with no job listed";
  static const std::set<std::string> states = {"waiting", "wating", "printing", "Recharging"};
  if (!states.contains(board.state)) return "state " + board.state;
  for (const BoardJob& job : board.jobs) {
    if (job.printedPages < 0 || job.printedPages > job.pages) return "a job's sheets printed";
  }
  return "";
}

// One burst: every kind of command, interleaved.
std::string Burst(int burst) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "temp" + std::to_string(burst) + "_" + std::to_string(i);
    lines += "alice job.txt\n";
    lines += "bob small.txt\n";
    lines += i % 2 == 0 ? "Admin A4 1\n" : "Admin Ink 1\n";
    lines += "Admin Reg " + name + "\n";
    lines += "Admin Del " + name + "\n";
    lines += "Admin Show UserList\n";
    lines += "cancel\n";
  }
  return lines;
}

TEST(StressTest, BurstsOfEveryCommandAgainstAPrintingJob) {
  std::string registry = "alice\nbob\n";
  for (int i = 0; i < 200; ++i) registry += "user" + std::to_string(i) + "\n";
  StockedDir dir({.users = registry});
  WriteFile(dir / "job.txt", Lines(12, "ab"));
  WriteFile(dir / "small.txt", Lines(3, "xyz"));
  KorvuProcess korvu(dir.path());

  std::atomic<bool> stop{false};
  std::mutex seen_mutex;
  std::string first_problem;
  int reads = 0;
  std::thread reader([&] {
    while (!stop.load()) {
      const BoardRead read = ReadBoardFile(dir.path());
      const std::string problem = QueueProblem(read);
      std::lock_guard<std::mutex> guard(seen_mutex);
      ++reads;
      if (!problem.empty() && first_problem.empty()) {
        first_problem = problem + "\n" + ReadFile(dir / "DisplayContent.txt");
      }
      // Often enough to meet every rewrite kind, without taking a processor
      // from korvu on a small machine.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  for (int burst = 0; burst < Bursts; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    // A job prints when the burst begins.
    ASSERT_TRUE(WaitFor(
        [&] {
          korvu.Ask("alice job.txt");
          const BoardParse parse = ParseBoard(korvu.Board());
          return parse.board && parse.board->state == "printing";
        },
        std::chrono::seconds(60)));
    const size_t mark = korvu.Mark();
    korvu.Send(Burst(burst));
    korvu.SendLine("Admin");
    ASSERT_TRUE(korvu.WaitForOutput("Wrong Command. Try again\n\n", mark));
  }

  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(std::chrono::minutes(3)), 0) << "the run did not end in time";
  stop.store(true);
  reader.join();
  EXPECT_EQ(first_problem, "");
  EXPECT_GE(reads, 100);
  RecordProperty("board_reads", reads);

  const std::string output = korvu.Output();
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos);
  const BoardParse last = ParseBoard(ReadFile(dir / "DisplayContent.txt"));
  ASSERT_TRUE(last.board) << last.problem;
  EXPECT_EQ(last.board->end, 0);
  EXPECT_EQ(ReadFile(dir / "ink.txt"), std::to_string(last.board->ink));
  EXPECT_EQ(ReadFile(dir / "paper.txt"), std::to_string(last.board->paper));
  // Every name registered before the bursts is still there.
  std::istringstream tokens(ReadFile(dir / "User.txt"));
  std::set<std::string> names;
  for (std::string name; tokens >> name;) names.insert(name);
  std::istringstream before(registry);
  for (std::string name; before >> name;) EXPECT_TRUE(names.contains(name)) << name;
}

}  // namespace
}  // namespace korvu::test

// The board file's text, and Display writing it from the shared records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "rules/board_format.h"
#include "rules/status_format.h"
#include "state/state.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::ListDir;
using test::ReadFile;
using test::ScopedWorkdir;

// A board without jobs is five lines, each with its line feed. The empty message adds nothing, not
// even a blank line.
TEST(BoardTextTest, Layout) {
  Board empty;
  empty.ink = 3000;
  empty.paper = 100;
  empty.state = "waiting";
  EXPECT_EQ(BoardText(empty), "3000\n100\n0\n0\nwaiting\n");

  Board busy;
  busy.ink = -4;
  busy.paper = -1;
  busy.top = 1;
  busy.end = 2;
  busy.state = "printing";
  busy.jobs = {{"alice", 3, 70, 1}, {"bob", 1, 5, 0}};
  // The line break and the percent signs must reach the text unchanged, so the message can't be
  // used as a format, and no line feed is added after it.
  busy.message = "paper low\n  Reject command! 100%s %d";
  EXPECT_EQ(BoardText(busy),
            "-4\n-1\n1\n2\nprinting\n"
            "alice\n3\n70\n1\n"
            "bob\n1\n5\n0\n"
            "paper low\n  Reject command! 100%s %d");
}

TEST(BoardTextTest, FiveJobsAndMessage) {
  Board full;
  full.end = 5;
  full.state = "waiting";
  full.jobs.assign(5, BoardJob{"u", 1, 2, 0});
  full.message = "m";
  const std::string text = BoardText(full);
  // Five header lines and four for each job give 5 + 5 * 4 = 25 line feeds. The message ends the
  // text without one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5 + 20);
  EXPECT_TRUE(text.ends_with("\nm"));
}

TEST(MessageTest, CutAt999Characters) {
  ScopedWorkdir dir;
  MutexLock guard(lock);
  SetMessage(std::string(1500, 'x'));
  EXPECT_EQ(std::string(now_display.message), std::string(999, 'x'));
  // Setting replaces the 999 characters left from before. Appending adds no separator, so the line
  // break here comes from the first text.
  SetMessage("paper low\n");
  AppendMessage("  Reject command!");
  EXPECT_STREQ(now_display.message, "paper low\n  Reject command!");
  SetMessage(std::string(990, 'y'));
  AppendMessage("  Reject command!");
  // The bound holds for the joined text: 990 characters leave room for 9 of the appended ones,
  // which are "  Reject " with its last space.
  EXPECT_EQ(std::string(now_display.message), std::string(990, 'y') + "  Reject ");
}

TEST(DisplayTest, WritesBoardFromSharedRecords) {
  ScopedWorkdir dir;
  now_display.ink.store(12);
  now_display.paper.store(3);
  {
    // The queue, the state and the message are filled under the lock, and the scope releases it
    // before Display runs.
    MutexLock guard(lock);
    Queue[0] = {"alice", 2, 40, 1, 10, "a.txt"};
    end = 1;
    now_display.state = StatePrinting;
    SetMessage("100% done");
  }
  Display();
  // The job's lines are user, sheets, ink needed and sheets printed. Its used ink (10) and its
  // file name are absent here and appear only in the status record.
  EXPECT_EQ(ReadFile("DisplayContent.txt"), "12\n3\n0\n1\nprinting\nalice\n2\n40\n1\n100% done");
  // The status record, from the same snapshot, names the file too.
  std::string problem;
  const auto record = ParseStatus(ReadFile("status.json"), problem);
  ASSERT_TRUE(record) << problem;
  EXPECT_EQ(record->state_text, "printing");
  EXPECT_EQ(record->ink, 12);
  ASSERT_EQ(record->queue.size(), 1u);
  EXPECT_EQ(record->queue[0].file, "a.txt");
  EXPECT_EQ(record->queue[0].ink_used, 10);
  EXPECT_EQ(record->message, "100% done");
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"DisplayContent.txt", "status.json"}));
}

TEST(DisplayTest, BoardThatCannotBeReplacedIsLeftAlone) {
  ScopedWorkdir dir;
  // A file can't be renamed over a directory, so this makes replacing the board fail.
  ASSERT_EQ(mkdir("DisplayContent.txt", 0755), 0);
  Display();
  struct stat st;
  ASSERT_EQ(stat("DisplayContent.txt", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The status record does not wait for the board.
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"DisplayContent.txt", "status.json"}))
      << "no temporary left";
}

}  // namespace
}  // namespace korvu

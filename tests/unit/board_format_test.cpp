// The board's one parser, against the layout the server writes.
#include "rules/board_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reading/board_file.h"
#include "state/state.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(ParseBoardTest, WellFormedBoards) {
  struct Case {
    const char* name;
    std::string text;
    Board board;
  } cases[] = {
      {"after start-up", "3000\n100\n0\n0\nwaiting\n", {3000, 100, 0, 0, "waiting", {}, ""}},
      {"negative supplies", "-20\n-1\n0\n0\nwating\n", {-20, -1, 0, 0, "wating", {}, ""}},
      {"five jobs and a message",
       "12\n3\n0\n5\nprinting\n"
       "alice\n3\n120\n1\nbob\n1\n5\n0\ncarol\n2\n40\n0\nBob Smith\n4\n8\n0\ndave\n0\n0\n0\n"
       "Queue is full",
       {12,
        3,
        0,
        5,
        "printing",
        {{"alice", 3, 120, 1},
         {"bob", 1, 5, 0},
         {"carol", 2, 40, 0},
         {"Bob Smith", 4, 8, 0},
         {"dave", 0, 0, 0}},
        "Queue is full"}},
      {"the ended job before the shift",
       "0\n0\n1\n1\nwaiting\nalice\n3\n120\n3\n",
       {0, 0, 1, 1, "waiting", {{"alice", 3, 120, 3}}, ""}},
      {"message with %, line breaks and a final line feed",
       "5\n5\n0\n0\nwaiting\nPaper is low: 100%s %d\n  Reject command!\n",
       {5, 5, 0, 0, "waiting", {}, "Paper is low: 100%s %d\n  Reject command!\n"}},
      // With no jobs listed, lines that look like a job are the message.
      {"message that looks like a job",
       "0\n0\n0\n0\nwaiting\nalice\n3\n",
       {0, 0, 0, 0, "waiting", {}, "alice\n3\n"}},
      {"empty user and state lines",
       "0\n0\n0\n1\n\n\n1\n2\n0\n",
       {0, 0, 0, 1, "", {{"", 1, 2, 0}}, ""}},
  };
  for (const Case& c : cases) {
    const BoardParse parse = ParseBoard(c.text);
    ASSERT_TRUE(parse.board.has_value()) << c.name << ": " << parse.problem;
    EXPECT_EQ(*parse.board, c.board) << c.name;
    EXPECT_EQ(parse.problem, "") << c.name;
  }
}

TEST(ParseBoardTest, MalformedBoards) {
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "the board file is empty"},
      {"cut inside the first number", "30", "cut short at line 1"},
      {"cut inside a number", "3000\n10", "cut short at line 2"},
      {"no state line", "3000\n100\n0\n0\n", "cut short at line 5"},
      {"state without its line feed", "3000\n100\n0\n0\nwaiting", "cut short at line 5"},
      {"cut in the middle of the second job",
       "3000\n100\n0\n2\nprinting\nalice\n3\n120\n1\nbob\n1\n", "cut short at line 12"},
      {"job user cut short", "3000\n100\n0\n1\nprinting\nal", "cut short at line 6"},
      // What is wrong and where, never what the line holds.
      {"a word for a number", "3000\nlots\n0\n0\nwaiting\n", "line 2 is not a number"},
      {"a blank before a number", "3000\n 100\n0\n0\nwaiting\n", "line 2 is not a number"},
      {"a plus sign", "+3000\n100\n0\n0\nwaiting\n", "line 1 is not a number"},
      {"beyond int", "99999999999\n100\n0\n0\nwaiting\n", "line 1 is not a number"},
      {"an empty number line", "3000\n\n0\n0\nwaiting\n", "line 2 is not a number"},
      {"a private first line", "root:x:0:0:root:/root:/bin/bash\n", "line 1 is not a number"},
      {"job sheets not a number", "0\n0\n0\n1\nprinting\nalice\nthree\n120\n1\n",
       "line 7 is not a number"},
      {"six jobs", "0\n0\n0\n6\nwaiting\n", "line 4: the number of jobs is not 0 to 5"},
      {"negative count", "0\n0\n0\n-1\nwaiting\n", "line 4: the number of jobs is not 0 to 5"},
  };
  for (const Case& c : cases) {
    const BoardParse parse = ParseBoard(c.text);
    EXPECT_FALSE(parse.board.has_value()) << c.name;
    EXPECT_EQ(parse.problem, c.problem) << c.name;
  }
}

// The parser reads back exactly what the server's writer writes.
TEST(ParseBoardTest, ReadsWhatTheServerWrites) {
  Board snapshot;
  snapshot.ink = -7;
  snapshot.paper = 99;
  snapshot.top = 1;
  snapshot.end = 2;
  snapshot.state = "Recharging";
  snapshot.jobs = {{"alice", 3, 70, 3}, {"Bob", 1, 5, 0}};
  snapshot.message = "User List\nalice\n\tBob\n100%";
  const BoardParse parse = ParseBoard(BoardText(snapshot));
  ASSERT_TRUE(parse.board.has_value()) << parse.problem;
  EXPECT_EQ(*parse.board, (Board{-7,
                                 99,
                                 1,
                                 2,
                                 "Recharging",
                                 {{"alice", 3, 70, 3}, {"Bob", 1, 5, 0}},
                                 "User List\nalice\n\tBob\n100%"}));
}

TEST(ReadBoardFileTest, Outcomes) {
  TempDir dir;
  const std::string board = dir / "DisplayContent.txt";

  BoardRead read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Missing);
  EXPECT_EQ(read.problem, "there is no DisplayContent.txt");

  WriteFile(board, "");
  read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Malformed);
  EXPECT_EQ(read.problem, "the board file is empty");

  WriteFile(board, "1\n2\n0\n0\nwaiting\n");
  const timespec when[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, board.c_str(), when, 0), 0);
  read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Board);
  EXPECT_EQ(read.board, (Board{1, 2, 0, 0, "waiting", {}, ""}));
  EXPECT_EQ(read.modified.tv_sec, 1'800'000'000);
  EXPECT_EQ(read.problem, "");

  ASSERT_EQ(unlink(board.c_str()), 0);
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Unreadable);
  EXPECT_EQ(read.problem, "the board is not a regular file");

  // A FIFO in the board's place is refused at once; nothing waits on it.
  ASSERT_EQ(rmdir(board.c_str()), 0);
  ASSERT_EQ(mkfifo(board.c_str(), 0644), 0);
  read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Unreadable);
  EXPECT_EQ(read.problem, "the board is not a regular file");

  // A board planted as a link to a file the viewer may read and its planter
  // may not, one that would even parse: never read through.
  TempDir outside;
  WriteFile(outside / "private", "1\n2\n0\n0\nsecret\n");
  ASSERT_EQ(chmod((outside / "private").c_str(), 0600), 0);
  ASSERT_EQ(unlink(board.c_str()), 0);
  ASSERT_EQ(symlink((outside / "private").c_str(), board.c_str()), 0);
  read = ReadBoardFile(dir.path());
  EXPECT_EQ(read.found, BoardFound::Unreadable);
  EXPECT_EQ(read.problem, "the board is a symbolic link, not followed");
}

// The bound of a read: four numbered lines of eleven characters each (any
// int at its longest), "Recharging", five jobs of a user name as long as a
// console line (264 characters) and three such numbers, and a message of 999
// characters. Such a board is read whole; one byte more is no board.
TEST(ReadBoardFileTest, ReadsNoMoreThanTheLargestBoard) {
  const std::string number = "-2147483648\n";
  std::string largest = number + number + number + "00000000005\nRecharging\n";
  for (int i = 0; i < 5; ++i) largest += std::string(264, 'u') + "\n" + number + number + number;
  largest += std::string(999, 'm');
  ASSERT_EQ(largest.size(), 2563u);
  TempDir dir;
  WriteFile(dir / "DisplayContent.txt", largest);
  BoardRead read = ReadBoardFile(dir.path());
  ASSERT_EQ(read.found, BoardFound::Board) << read.problem;
  EXPECT_EQ(read.board.jobs.size(), 5u);
  EXPECT_EQ(read.board.message, std::string(999, 'm'));

  for (const size_t more : {size_t{1}, size_t{2} << 20}) {
    WriteFile(dir / "DisplayContent.txt", largest + std::string(more, 'm'));
    read = ReadBoardFile(dir.path());
    EXPECT_EQ(read.found, BoardFound::Malformed) << more;
    EXPECT_EQ(read.problem, "the board file is too large") << more;
  }
}

}  // namespace
}  // namespace korvu

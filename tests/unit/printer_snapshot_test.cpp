// The snapshot every live view shows of a directory: from the status record
// or from the board, and how it reads status.json.
#include "common/printer_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/lock_holder.h"
#include "support/status_fixtures.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::LockHolder;
using test::TempDir;
using test::WriteFile;

// 2027-01-15 08:00:00 UTC.
constexpr long long Second = 1'800'000'000;
const WallTime At{std::chrono::seconds(Second)};

Board Printing() {
  return Board{2680,          88, 0, 2, "printing", {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}},
               "Paper is low"};
}

// The record Korvu `pid` writes with `board` at `At`, read back as a viewer
// reads it.
StatusRecord RecordOf(const Board& board, long long pid = 4711) {
  StatusRecord record = test::RecordWithBoard(board, pid, At);
  record.korvu = "0.2.0";
  record.run = "2027-01-15T07:59:00Z/4711";
  record.started = At - std::chrono::seconds(60);
  std::string problem;
  const std::optional<StatusRecord> read = ParseStatus(StatusText(record), problem);
  EXPECT_TRUE(read) << problem;
  return read.value_or(record);
}

const ServerPresence Serving4711{Serving::Running, 4711, ""};

// One read of the record, the board and the lock, and the snapshot it makes
// after `before` (a fresh snapshot, or one read earlier).
struct Reads {
  std::optional<StatusRecord> record;
  std::optional<Board> board;  // none: the board file is cut short
  long long board_later;       // how long after the record the board was modified, in ms
  ServerPresence server;
};

PrinterSnapshot After(const PrinterSnapshot& before, const Reads& reads) {
  PrinterSnapshot snapshot = before;
  BoardRead read;
  if (reads.board) {
    read.found = BoardFound::Board;
    read.board = *reads.board;
  } else {
    read.found = BoardFound::Malformed;
    read.problem = "line 5 is cut short";
  }
  const std::timespec record_modified{static_cast<time_t>(Second), 500'000'000};
  const long long board_ns = 500'000'000 + reads.board_later * 1'000'000;
  read.modified = {static_cast<time_t>(Second + board_ns / 1'000'000'000),
                   static_cast<long>(board_ns % 1'000'000'000)};
  Update(snapshot,
         StatusRead{reads.record, reads.record ? "" : "there is no status.json", record_modified},
         read, reads.server);
  return snapshot;
}

TEST(PrinterSnapshotTest, TakesEveryFigureFromOneSource) {
  // The board moved on after the record; from the record, its figures are
  // the record's, never the board's.
  Board moved_on = Printing();
  moved_on.jobs[0].printedPages = 2;
  moved_on.paper = 87;
  // A board keeps a name's bytes; the record writes a byte that is no UTF-8
  // as U+FFFD.
  Board odd_name = Printing();
  odd_name.jobs[1].user = "b\xffo";
  const ServerPresence no_pid{Serving::Running, 0, ""};
  const ServerPresence stopped{Serving::Stopped, 0, ""};
  const ServerPresence unknown{Serving::Unknown, 0, "korvu.lock is not a regular file"};
  struct Case {
    const char* name;
    Reads reads;
    SnapshotSource source;
    std::optional<Board> board;  // the figures shown
    bool due;
  };
  const Case cases[] = {
      {"current: replaced in the board's tick",
       {RecordOf(Printing()), Printing(), 0, Serving4711},
       SnapshotSource::Record,
       Printing(),
       false},
      {"current: replaced after the board",
       {RecordOf(Printing()), moved_on, -3, Serving4711},
       SnapshotSource::Record,
       Printing(),
       false},
      {"current: the lock tells no pid",
       {RecordOf(Printing()), moved_on, -3, no_pid},
       SnapshotSource::Record,
       Printing(),
       false},
      {"current: a name that is no UTF-8",
       {RecordOf(odd_name), odd_name, 0, Serving4711},
       SnapshotSource::Record,
       Board{2680,
             88,
             0,
             2,
             "printing",
             {{"alice", 3, 120, 1}, {"b\uFFFDo", 1, 5, 0}},
             "Paper is low"},
       false},
      // The board is replaced first; its record follows at once.
      {"stale: another board in the record's tick",
       {RecordOf(Printing()), moved_on, 0, Serving4711},
       SnapshotSource::Board,
       moved_on,
       true},
      {"stale: older than the board",
       {RecordOf(Printing()), moved_on, 1, Serving4711},
       SnapshotSource::Board,
       moved_on,
       true},
      {"stale: older, and the lock tells no pid",
       {RecordOf(Printing()), moved_on, 1, no_pid},
       SnapshotSource::Board,
       moved_on,
       false},
      {"stale: another Korvu's",
       {RecordOf(Printing(), 4712), moved_on, 0, Serving4711},
       SnapshotSource::Board,
       moved_on,
       false},
      {"absent", {std::nullopt, moved_on, 0, Serving4711}, SnapshotSource::Board, moved_on, false},
      {"lock free: no Korvu serves",
       {RecordOf(Printing()), moved_on, 0, stopped},
       SnapshotSource::Board,
       moved_on,
       false},
      {"lock free: it cannot tell",
       {RecordOf(Printing()), moved_on, 0, unknown},
       SnapshotSource::Board,
       moved_on,
       false},
      {"board torn, never read",
       {RecordOf(Printing()), std::nullopt, 0, Serving4711},
       SnapshotSource::None,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    const PrinterSnapshot snapshot = After(PrinterSnapshot{"demo"}, c.reads);
    EXPECT_EQ(snapshot.source(), c.source) << c.name;
    EXPECT_EQ(snapshot.board, c.board) << c.name;
    EXPECT_EQ(snapshot.record_due, c.due) << c.name;
    EXPECT_EQ(snapshot.serving, c.reads.server.serving) << c.name;
    EXPECT_FALSE(snapshot.stale()) << c.name;
  }

  // A torn board keeps the last good snapshot whole, record and all, marked
  // stale; the next good board clears the mark.
  const Reads current{RecordOf(Printing()), Printing(), 0, Serving4711};
  PrinterSnapshot snapshot = After(PrinterSnapshot{"demo"}, current);
  snapshot = After(snapshot, {RecordOf(Printing()), std::nullopt, 0, Serving4711});
  EXPECT_TRUE(snapshot.stale());
  EXPECT_EQ(snapshot.problem, "line 5 is cut short");
  EXPECT_EQ(snapshot.source(), SnapshotSource::Record);
  EXPECT_EQ(snapshot.board, Printing());
  snapshot = After(snapshot, {std::nullopt, moved_on, 0, Serving4711});
  EXPECT_FALSE(snapshot.stale());
  EXPECT_EQ(snapshot.source(), SnapshotSource::Board);
  EXPECT_EQ(snapshot.board, moved_on);
}

// The board a record tells: the jobs below its first queued slot are its
// last ended ones, waiting for the shift; a queue out of order is none.
TEST(PrinterSnapshotTest, BoardOfRecord) {
  Board shift = Printing();
  shift.top = 1;
  StatusRecord shifting = RecordOf(shift);
  LoggedJob alice;
  alice.user = "alice";
  alice.sheets = 3;
  alice.ink = 120;
  alice.sheets_used = 3;
  LoggedJob earlier = alice;
  earlier.user = "carol";
  shifting.ended = {earlier, alice};
  Board told = shift;
  told.jobs[0] = BoardJob{"alice", 3, 120, 3};
  EXPECT_EQ(BoardOfRecord(shifting, 0), told) << "the first queued slot tells";
  // The last job ended, and the queue waits for its shift: the board tells.
  StatusRecord emptied = shifting;
  emptied.queue.clear();
  told.jobs.resize(1);
  told.end = 1;
  EXPECT_EQ(BoardOfRecord(emptied, 1), told);

  StatusRecord nothing_ended = RecordOf(shift);
  EXPECT_EQ(BoardOfRecord(nothing_ended, 1), std::nullopt) << "slot 0 untold";
  StatusRecord gap = RecordOf(Printing());
  gap.queue[1].slot = 3;
  EXPECT_EQ(BoardOfRecord(gap, 0), std::nullopt);
  StatusRecord too_many = RecordOf(Printing());
  too_many.queue.front().slot = 4;
  too_many.queue.back().slot = 5;
  too_many.ended.resize(4);
  EXPECT_EQ(BoardOfRecord(too_many, 0), std::nullopt);
  // Such a record is never shown: the board is.
  const PrinterSnapshot snapshot =
      After(PrinterSnapshot{"demo"}, {gap, Printing(), 0, Serving4711});
  EXPECT_EQ(snapshot.source(), SnapshotSource::Board);
}

TEST(ReadStatusFileTest, OpensOnlyARegularFileWithinTheBound) {
  TempDir dir;
  const std::string path = dir / "status.json";
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "there is no status.json");

  const std::string text = StatusText(RecordOf(Printing()));
  WriteFile(dir / "elsewhere.json", text);
  ASSERT_EQ(symlink("elsewhere.json", path.c_str()), 0);
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is not a regular file");
  ASSERT_EQ(unlink(path.c_str()), 0);
  // Never waited on: no writer ever comes.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is not a regular file");
  ASSERT_EQ(unlink(path.c_str()), 0);

  WriteFile(path, text + std::string(size_t{256} * 1024, ' '));
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is too large");
  WriteFile(path, text.substr(0, text.size() / 2));
  StatusRead read = ReadStatusFile(dir.path());
  EXPECT_FALSE(read.record);
  EXPECT_NE(read.problem, "");

  WriteFile(path, text);
  read = ReadStatusFile(dir.path());
  ASSERT_TRUE(read.record) << read.problem;
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(StatusText(*read.record), text);
}

// The files as a Korvu that holds the lock writes them, read by Refresh.
TEST(PrinterSnapshotRefreshTest, ShowsTheRecordOfTheKorvuThatServes) {
  TempDir dir;
  auto korvu = std::make_unique<LockHolder>(dir.path());
  const pid_t pid = korvu->pid();
  const auto publish = [&](const Board& board, const StatusRecord& record) {
    WriteFile(dir / "DisplayContent.txt", BoardText(board));
    WriteFile(dir / "status.json", StatusText(record));
  };
  publish(Printing(), RecordOf(Printing(), pid));
  PrinterSnapshot view{dir.path()};
  EXPECT_TRUE(Refresh(view));
  ASSERT_TRUE(view.record);
  EXPECT_EQ(view.record->queue.at(0).file, "alice.txt");
  EXPECT_EQ(view.board, Printing());
  EXPECT_FALSE(Refresh(view)) << "nothing changed";

  // A board replaced after the record: the record is due.
  Board moved_on = Printing();
  moved_on.paper = 87;
  WriteFile(dir / "DisplayContent.txt", BoardText(moved_on));
  struct stat record {};
  ASSERT_EQ(stat((dir / "status.json").c_str(), &record), 0);
  const timespec later[2] = {{record.st_mtim.tv_sec + 1, 0}, {record.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "DisplayContent.txt").c_str(), later, 0), 0);
  EXPECT_TRUE(Refresh(view));
  EXPECT_FALSE(view.record);
  EXPECT_TRUE(view.record_due);
  EXPECT_EQ(view.board, moved_on) << "the board alone";

  publish(Printing(), RecordOf(Printing(), pid));
  korvu->Kill();
  EXPECT_TRUE(Refresh(view));
  EXPECT_FALSE(view.record) << "no Korvu serves the directory";
  EXPECT_EQ(view.serving, Serving::Stopped);
  EXPECT_EQ(test::ListDir(dir.path()),
            (std::vector<std::string>{"DisplayContent.txt", "korvu.lock", "status.json"}))
      << "the viewer writes nothing";
}

}  // namespace
}  // namespace korvu

// Which a live view shows of a directory, the status record or the board
// alone, and how it reads status.json.
#include "common/status_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/lock_holder.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::LockHolder;
using test::TempDir;
using test::WriteFile;

// 2027-01-15 08:00:00 UTC.
constexpr long long Second = 1'800'000'000;
const WallTime At{std::chrono::seconds(Second)};

// Ink 2680, paper 88, and two jobs in the slots from top 0 up to, but not including, end 2. The
// cases below change one copy each, so this board has to stay consistent with what RecordOf makes
// of it.
Board Printing() {
  return Board{2680,          88, 0, 2, "printing", {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}},
               "Paper is low"};
}

// The record Korvu `pid` writes with `board` at `At`, read back as a viewer
// reads it.
StatusRecord RecordOf(const Board& board, long long pid = 4711) {
  StatusRecord record;
  record.korvu = "0.2.0";
  record.pid = pid;
  record.run = "2027-01-15T07:59:00Z/4711";
  record.started = At - std::chrono::seconds(60);
  record.time = At;
  record.state_text = board.state;
  record.paper = board.paper;
  record.ink = board.ink;
  // Starting at top leaves out a job that has ended but still holds its slot: with top 1 and end 2
  // only bob is listed, and he keeps slot 1.
  for (int slot = board.top; slot < board.end; ++slot) {
    const BoardJob& job = board.jobs[static_cast<size_t>(slot)];
    StatusJob queued;
    queued.slot = slot;
    queued.user = job.user;
    queued.file = job.user + ".txt";
    queued.sheets = job.pages;
    queued.ink = job.ink;
    queued.sheets_used = job.printedPages;
    record.queue.push_back(queued);
  }
  record.message = board.message;
  // Writing and parsing puts the record through the same losses as a real one, such as whole
  // seconds and replaced bytes. ASSERT_TRUE cannot be used in a function that returns a value, so
  // a failed parse is reported and the unparsed record returned.
  std::string problem;
  const std::optional<StatusRecord> read = ParseStatus(StatusText(record), problem);
  EXPECT_TRUE(read) << problem;
  return read.value_or(record);
}

// The pid equals the default of RecordOf, so a case differs in its writer only where it says so.
const ServerPresence Serving4711{Serving::Running, 4711, ""};

TEST(RecordFitTest, Cases) {
  struct Case {
    const char* name;
    Board board;
    StatusRecord record;
    long long board_second;  // when the board was modified, from Second
    ServerPresence server;
    RecordFit fit;
  };
  // One more page of alice's job and less ink, as if the board had been rewritten after the
  // record.
  Board moved_on = Printing();
  moved_on.jobs[0].printedPages = 2;
  moved_on.ink -= 120;
  Board new_message = Printing();
  new_message.message = "alice is succesfully registered.";
  // A board keeps a name's bytes; the record writes a byte that is no UTF-8
  // as U+FFFD.
  Board odd_name = Printing();
  // The hex escape ends before the "o", which is no hex digit, so the name is three bytes long.
  // RecordOf also builds the file's name from it.
  odd_name.jobs[1].user = "b\xffo";
  Board shift = Printing();
  shift.top = 1;
  // Made from the board with top 0, so it still lists alice in slot 0, while the shifted board
  // starts at slot 1.
  StatusRecord lists_the_ended = RecordOf(Printing());
  StatusRecord timeless = RecordOf(Printing());
  timeless.time.reset();
  const Case cases[] = {
      {"written with the board", Printing(), RecordOf(Printing()), 0, Serving4711,
       RecordFit::Current},
      {"the board in the record's next second", Printing(), RecordOf(Printing()), 1, Serving4711,
       RecordFit::Current},
      {"a name that is no UTF-8", odd_name, RecordOf(odd_name), 0, Serving4711, RecordFit::Current},
      {"a job ended and not yet shifted", shift, RecordOf(shift), 0, Serving4711,
       RecordFit::Current},
      {"the lock tells no pid",
       Printing(),
       RecordOf(Printing()),
       0,
       {Serving::Running, 0, ""},
       RecordFit::Current},
      // The board is rewritten first; its record follows.
      {"the board moved on", moved_on, RecordOf(Printing()), 0, Serving4711, RecordFit::Behind},
      {"a message the record lacks", new_message, RecordOf(Printing()), 0, Serving4711,
       RecordFit::Behind},
      {"the ended job listed as queued", shift, lists_the_ended, 0, Serving4711, RecordFit::Behind},
      {"two seconds older than the board", Printing(), RecordOf(Printing()), 2, Serving4711,
       RecordFit::Behind},
      {"no time", Printing(), timeless, 0, Serving4711, RecordFit::Behind},
      // A record that no running Korvu wrote, such as one an earlier Korvu
      // left beside the board of a Korvu that writes none.
      {"older than the board, no pid to tell",
       Printing(),
       RecordOf(Printing()),
       2,
       {Serving::Running, 0, ""},
       RecordFit::Foreign},
      {"another Korvu's", Printing(), RecordOf(Printing(), 4712), 0, Serving4711,
       RecordFit::Foreign},
      {"no Korvu serves",
       Printing(),
       RecordOf(Printing()),
       0,
       {Serving::Stopped, 0, ""},
       RecordFit::Foreign},
      {"the lock cannot tell",
       Printing(),
       RecordOf(Printing()),
       0,
       {Serving::Unknown, 0, "korvu.lock is not a regular file"},
       RecordFit::Foreign},
  };
  // The cases also fix which verdict wins: a record two seconds too old is Behind if its pid is
  // that of the running Korvu, but Foreign if the lock tells no pid. Without a pid, a record that
  // fits the board is still Current.
  for (const Case& c : cases) {
    // The record's time has whole seconds while a file's time has a fraction, so the board is put
    // at the very end of its second. A board 1.999 seconds after the record must still fit, and
    // one 2.999 seconds after must not.
    const std::timespec modified = {static_cast<time_t>(Second + c.board_second), 999'000'000};
    EXPECT_EQ(FitOf(c.record, c.board, modified, c.server), c.fit) << c.name;
  }
}

TEST(ReadStatusFileTest, OpensOnlyARegularFileWithinTheBound) {
  TempDir dir;
  const std::string path = dir / "status.json";
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "there is no status.json");

  const std::string text = StatusText(RecordOf(Printing()));
  WriteFile(dir / "elsewhere.json", text);
  // The link leads to a complete, valid record, so only its being a link can be the reason for
  // refusing it.
  ASSERT_EQ(symlink("elsewhere.json", path.c_str()), 0);
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is not a regular file");
  ASSERT_EQ(unlink(path.c_str()), 0);
  // Never waited on: no writer ever comes.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is not a regular file");
  ASSERT_EQ(unlink(path.c_str()), 0);

  // Spaces after a JSON value are allowed, so this text would still parse; only its size can get
  // it refused.
  WriteFile(path, text + std::string(size_t{256} * 1024, ' '));
  EXPECT_EQ(ReadStatusFile(dir.path()).problem, "status.json is too large");
  // Half a record is what a reader could meet in a file cut short. The wording of the problem is
  // left open, but there must be one.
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
TEST(StatusViewRefreshTest, ShowsTheRecordOfTheKorvuThatServes) {
  TempDir dir;
  // The holder's pid goes into the records below, since a record with another pid than the lock's
  // would be Foreign. It is held by pointer and killed later in the test.
  auto korvu = std::make_unique<LockHolder>(dir.path());
  const pid_t pid = korvu->pid();
  const auto publish = [&](const Board& board, const StatusRecord& record) {
    WriteFile(dir / "DisplayContent.txt", BoardText(board));
    // The first entry is the access time, the second the modification time. Without this the board
    // would carry the time of the test run, far from the record's fixed time, and the two would
    // not fit.
    const timespec when[2] = {{Second, 0}, {Second, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "DisplayContent.txt").c_str(), when, 0), 0);
    WriteFile(dir / "status.json", StatusText(record));
  };
  publish(Printing(), RecordOf(Printing(), pid));
  // The view starts with nothing read, so the first Refresh has to report a change and the second,
  // on the same files, none.
  StatusView view{{dir.path(), std::nullopt, "", ""}};
  EXPECT_TRUE(Refresh(view));
  ASSERT_TRUE(view.record);
  EXPECT_EQ(view.record->queue.at(0).file, "alice.txt");
  EXPECT_FALSE(view.record_behind);
  EXPECT_EQ(view.board.board, Printing());
  EXPECT_FALSE(Refresh(view)) << "nothing changed";

  // Only the paper differs, 87 against the record's 88, and publish gives the board the same
  // modification time as before, so that time alone cannot reveal the change.
  Board moved_on = Printing();
  moved_on.paper = 87;
  publish(moved_on, RecordOf(Printing(), pid));
  EXPECT_TRUE(Refresh(view));
  EXPECT_FALSE(view.record);
  EXPECT_TRUE(view.record_behind);
  EXPECT_EQ(view.board.board, moved_on) << "the board alone";

  // Board and record agree again, so the lock freed by the kill is the only reason left to drop
  // the record. That makes it Foreign, not Behind, and record_behind must go back to false.
  publish(Printing(), RecordOf(Printing(), pid));
  korvu->Kill();
  EXPECT_TRUE(Refresh(view));
  EXPECT_FALSE(view.record) << "no Korvu serves the directory";
  EXPECT_FALSE(view.record_behind);
  EXPECT_EQ(view.board.serving, Serving::Stopped);
  // The three names are those the test and its lock holder put there; a temporary or lock file
  // left by Refresh would show up as a fourth.
  EXPECT_EQ(test::ListDir(dir.path()),
            (std::vector<std::string>{"DisplayContent.txt", "korvu.lock", "status.json"}))
      << "the viewer writes nothing";
}

}  // namespace
}  // namespace korvu

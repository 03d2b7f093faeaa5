// korvu-report and korvu-board on hostile files that anybody with write
// access to a print room's directory may leave: a sparse job log of
// terabytes, records of thousands of keys, names that a terminal draws wider
// than they count or that pass for others. Each row runs the real program
// under a time bound and checks what it says of the hostile directory and,
// for korvu-report, of a sound one read in the same run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/hostile_files.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const WallTime At{std::chrono::seconds(1'800'000'000)};

// Job `number` of one run, printed for `user`.
std::string JobLine(const std::string& user, int number) {
  LoggedJob job;
  job.number = number;
  job.user = user;
  job.file = "a.txt";
  job.sheets = job.sheets_used = 1;
  job.ink = job.ink_used = 4;
  job.outcome = JobOutcome::Printed;
  return LogLine(LogRecord{At, "2027-01-15T08:00:00Z/4711", job});
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, feed; (feed = text.find('\n', at)) != std::string::npos; at = feed + 1) {
    lines.push_back(text.substr(at, feed - at));
  }
  return lines;
}

struct Room {
  TempDir root;
  std::string hostile = root / "hostile";
  std::string sound = root / "sound";
  Room() {
    mkdir(hostile.c_str(), 0755);
    mkdir(sound.c_str(), 0755);
    WriteFile(sound + "/jobs.log", JobLine("sam", 1) + JobLine("sam", 2));
  }
};

struct Row {
  const char* name;
  std::function<void(Room&)> make;  // the hostile directory's files
  bool report;                      // korvu-report DIRs, else korvu-board --once --dir
  std::function<void(const ProgramRun&)> check;
};

// A board of one printing job, its user given.
std::string BoardOf(const std::string& user, const std::string& message) {
  return "2680\n88\n0\n1\nprinting\n" + user + "\n3\n120\n1\n" + message;
}

const Row Rows[] = {
    {"korvu-report over a sparse job log of 15 TiB",
     [](Room& room) {
       const std::string log = room.hostile + "/jobs.log";
       WriteFile(log, JobLine("alice", 1) + "\n");
       ASSERT_EQ(truncate(log.c_str(), off_t{15} << 40), 0);
       AppendFile(log, "\n" + JobLine("alice", 2));
     },
     true,
     [](const ProgramRun& run) {
       EXPECT_NE(run.out.find("alice        2"), std::string::npos) << run.out;
       EXPECT_NE(run.out.find("sam          2"), std::string::npos) << run.out;
       EXPECT_NE(run.err.find("hostile/jobs.log:3: longer than 65536 bytes"), std::string::npos)
           << run.err;
     }},
    {"korvu-report over job log lines of 6,600 keys",
     [](Room& room) {
       std::string log;
       for (int i = 0; i < 200; ++i) log += ObjectOfKeys(6600);
       ASSERT_LT(ObjectOfKeys(6600).size(), size_t{64} << 10);
       WriteFile(room.hostile + "/jobs.log", log + JobLine("alice", 1));
     },
     true,
     [](const ProgramRun& run) {
       EXPECT_NE(run.out.find("alice        1"), std::string::npos) << run.out;
       EXPECT_NE(run.out.find("sam          2"), std::string::npos) << run.out;
       EXPECT_NE(run.err.find("hostile/jobs.log:200: an object of more than 64 keys, or nested "
                              "deeper than 8"),
                 std::string::npos)
           << run.err.substr(0, 2000);
     }},
    {"korvu-board over a status record of 25,000 keys",
     [](Room& room) {
       WriteFile(room.hostile + "/DisplayContent.txt", BoardOf("alice", ""));
       WriteFile(room.hostile + "/status.json", ObjectOfKeys(25'000));
     },
     false,
     [](const ProgramRun& run) {
       EXPECT_NE(run.out.find("   0  alice "), std::string::npos) << run.out;
     }},
    {"korvu-board over names a terminal draws otherwise than they count",
     [](Room& room) {
       // Lone bytes A0 to BF, wide (CJK) characters, a right-to-left override.
       const std::string wide = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97";
       std::string message = std::string(120, '\xA0') + "\n" + std::string(120, '\xBF') + "\n";
       for (int i = 0; i < 40; ++i) message += wide;
       message +=
           "\n\xE2\x80\xAE"
           "txt.exe";
       WriteFile(room.hostile + "/DisplayContent.txt", BoardOf("\xE2\x80\xAE"
                                                               "ecila",
                                                               message));
     },
     false,
     [](const ProgramRun& run) {
       const std::vector<std::string> lines = LinesOf(run.out);
       EXPECT_GT(lines.size(), 10u) << run.out;
       for (const std::string& line : lines) {
         EXPECT_GE(TerminalColumns(line), 0) << line;
         EXPECT_LE(TerminalColumns(line), 80) << line;
       }
       EXPECT_EQ(run.out.find("\xE2\x80\xAE"), std::string::npos) << run.out;
       EXPECT_NE(run.out.find("\\u202eecila"), std::string::npos) << run.out;
       EXPECT_NE(run.out.find("\\u202etxt.exe"), std::string::npos) << run.out;
     }},
};

TEST(CompanionsHostileTest, EachRowIsReadInTimeAndShownAsItIs) {
  for (const Row& row : Rows) {
    SCOPED_TRACE(row.name);
    Room room;
    row.make(room);
    std::vector<std::string> argv;
    if (row.report) {
      argv = {KORVU_REPORT_BINARY, room.hostile, room.sound};
    } else {
      argv = {KORVU_BOARD_BINARY, "--once", "--dir", room.hostile};
    }
    const auto start = steady_clock::now();
    const ProgramRun run = RunProgram(argv, room.root.path(), {}, milliseconds(10'000));
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_NE(run.status, -1) << "not ended in time";
    EXPECT_LT(took.count(), 5000);
    row.check(run);
  }
}

}  // namespace
}  // namespace korvu::test

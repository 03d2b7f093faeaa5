// Bad input of the working directory itself: other users may write into it,
// so any name Korvu uses may hold a symbolic link to a file or directory
// outside, a FIFO, a link to a device or a directory. Korvu never reads or
// writes through the name, never waits on it, never touches what it points
// at, and goes on serving. A file it reads treats the planted entry as a file
// it cannot open and leaves it as it is; a file it rewrites whole puts a file
// of its own in place of a planted link, FIFO or device, so nobody can stop
// the printer by planting one, and is blocked only by a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

enum class Kind { LinkToFile, LinkToDirectory, Fifo, DevZero, Directory };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::LinkToFile:
      return "link to a file outside";
    case Kind::LinkToDirectory:
      return "link to a directory outside";
    case Kind::Fifo:
      return "FIFO";
    case Kind::DevZero:
      return "link to /dev/zero";
    case Kind::Directory:
      return "directory";
  }
  return "";
}

// The kind, mode and target of an entry, and what a directory holds: what
// must stay as it was, of the planted entry and of what lies outside.
std::string Snapshot(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string snapshot = std::to_string(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    snapshot += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    snapshot += " [" + ReadFile(path) + "]";
  } else if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : ListDir(path)) snapshot += "\n" + Snapshot(path + "/" + name);
  }
  return snapshot;
}

void Plant(Kind kind, const std::string& at, const TempDir& outside) {
  switch (kind) {
    case Kind::LinkToFile:
      ASSERT_EQ(symlink((outside / "private.txt").c_str(), at.c_str()), 0);
      return;
    case Kind::LinkToDirectory:
      ASSERT_EQ(symlink((outside / "private").c_str(), at.c_str()), 0);
      return;
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
      return;
    case Kind::DevZero:
      ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0);
      return;
    case Kind::Directory:
      ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
      WriteFile(at + "/inside.txt", "inside\n");
      return;
  }
}

// A name of the working directory, the kinds of entry planted there, and
// what the server is asked with it in place and must answer: the replies and
// the board (where the board is the planted entry, what the job left). A row
// that `replaces` expects a regular file of Korvu's in place of the entry
// afterwards; any other row, the planted entry as it was.
struct Row {
  const char* file;
  std::vector<Kind> kinds;
  std::function<void(KorvuProcess&, const TempDir&)> exercise;
  bool replaces = false;
};

bool Is(const std::string& board, const std::string& expected) { return board == expected; }

const std::string UnknownOutput =
    "3000\n100\n0\n0\nwaiting\n\\./Print/20[0-9]{12}\\.txt is unknown\\.";

const std::vector<Kind> StateKinds = {Kind::LinkToFile, Kind::Fifo, Kind::DevZero, Kind::Directory};
const std::vector<Kind> Replaceable = {Kind::LinkToFile, Kind::Fifo, Kind::DevZero};
const std::vector<Kind> DirectoryOnly = {Kind::Directory};

// A print request that prints "ab\n" and charges it.
void PrintsAsUsual(KorvuProcess& korvu, const TempDir& dir) {
  const size_t mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  EXPECT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
  const std::vector<std::string> outputs = ListDir(dir / "Print");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(ReadFile(dir / ("Print/" + outputs[0])), "ab\n");
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2998");
  EXPECT_EQ(ReadFile(dir / "paper.txt"), "99");
}

const Row rows[] = {
    {"User.txt", StateKinds,
     [](KorvuProcess& korvu, const TempDir&) {
       EXPECT_EQ(korvu.Ask("alice a.txt"), "Fopen failed miserably\n\n");
       korvu.SendLine("Admin Show UserList");
       EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
         return Is(b, "3000\n100\n0\n0\nwaiting\nUser.txt is unknown.");
       }));
       const size_t mark = korvu.Mark();
       korvu.SendLine("Admin Reg bob");
       EXPECT_TRUE(korvu.WaitForOutput("user.txt does not exists.\n", mark));
     }},
    {"paper.txt", StateKinds,
     [](KorvuProcess& korvu, const TempDir&) {
       // Start-up counts what it cannot read as 0.
       EXPECT_EQ(korvu.Board(), "3000\n0\n0\n0\nwaiting\n");
       size_t mark = korvu.Mark();
       korvu.SendLine("Admin A4 10");
       EXPECT_TRUE(korvu.WaitForOutput("Can't count current paper & ink\n\n", mark));
       mark = korvu.Mark();
       korvu.SendLine("alice a.txt");
       EXPECT_TRUE(korvu.WaitForOutput("Preprocess Success\nRP: 1, RI: 2\n", mark));
       EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
         return Is(b, "3000\n0\n0\n0\nwaiting\npaper low\n  Reject command!");
       }));
     }},
    {"ink.txt", StateKinds,
     [](KorvuProcess& korvu, const TempDir&) {
       EXPECT_EQ(korvu.Board(), "0\n100\n0\n0\nwaiting\n");
       size_t mark = korvu.Mark();
       korvu.SendLine("Admin Ink 100");
       EXPECT_TRUE(korvu.WaitForOutput("Can't count current paper & ink\n\n", mark));
       mark = korvu.Mark();
       korvu.SendLine("alice a.txt");
       EXPECT_TRUE(korvu.WaitForOutput("Preprocess Success\nRP: 1, RI: 2\n", mark));
       EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
         return Is(b, "0\n100\n0\n0\nwaiting\nink low\n  Reject command!");
       }));
     }},
    {"ProcessExchange.txt", Replaceable,
     [](KorvuProcess& korvu, const TempDir& dir) {
       PrintsAsUsual(korvu, dir);
       EXPECT_EQ(ReadFile(dir / "ProcessExchange.txt"), "a.txt\n");
     },
     true},
    {"ProcessExchange.txt", DirectoryOnly,
     [](KorvuProcess& korvu, const TempDir& dir) {
       // The hand-over cannot be written, so the job waits at the head of
       // the queue and nothing is printed or used.
       const size_t mark = korvu.Mark();
       korvu.SendLine("alice a.txt");
       EXPECT_TRUE(korvu.WaitForOutput(",end - 1\n", mark)) << "the scheduler has started";
       const std::string board = korvu.Board();
       EXPECT_TRUE(board.starts_with("3000\n100\n0\n")) << board;
       EXPECT_EQ(board.find("printing"), std::string::npos) << board;
       EXPECT_EQ(korvu.OutputSince(mark).find("Queue change"), std::string::npos);
       EXPECT_EQ(ListDir(dir / "Print"), std::vector<std::string>{});
       EXPECT_EQ(ReadFile(dir / "ink.txt"), "3000");
     }},
    {"copy_userdata.txt", Replaceable,
     [](KorvuProcess& korvu, const TempDir& dir) {
       korvu.SendLine("Admin Del alice");
       EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
         return Is(b, "3000\n100\n0\n0\nwaiting\nalice is succesfully deleted.");
       }));
       EXPECT_EQ(ReadFile(dir / "User.txt"), "");
     },
     true},
    {"copy_userdata.txt", DirectoryOnly,
     [](KorvuProcess& korvu, const TempDir& dir) {
       korvu.SendLine("Admin Del alice");
       EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
         return Is(b, "3000\n100\n0\n0\nwaiting\ncopy_userdata.txt is unknown.");
       }));
       EXPECT_EQ(ReadFile(dir / "User.txt"), "alice\n");
     }},
    {"DisplayContent.txt", Replaceable,
     [](KorvuProcess& korvu, const TempDir& dir) {
       PrintsAsUsual(korvu, dir);
       EXPECT_TRUE(korvu.WaitForBoard(
           [](const std::string& b) { return b == "2998\n99\n0\n0\nwaiting\n"; }));
     },
     true},
    // The board is not written; printing and the supply files go on.
    {"DisplayContent.txt", DirectoryOnly, PrintsAsUsual},
    // Start-up reads the status record without following or waiting on it.
    {"status.json", Replaceable,
     [](KorvuProcess& korvu, const TempDir& dir) {
       PrintsAsUsual(korvu, dir);
       EXPECT_TRUE(WaitFor([&] {
         return ReadFile(dir / "status.json").find("\"ink\":2998") != std::string::npos;
       }));
     },
     true},
    {"status.json", DirectoryOnly, PrintsAsUsual},
    {"Print",
     {Kind::LinkToDirectory, Kind::LinkToFile, Kind::Fifo, Kind::DevZero},
     [](KorvuProcess& korvu, const TempDir& dir) {
       // As a missing print directory: nothing printed, nothing used.
       const size_t mark = korvu.Mark();
       korvu.SendLine("alice a.txt");
       EXPECT_TRUE(korvu.WaitForOutput("Queue change\n", mark));
       EXPECT_TRUE(korvu.WaitForBoard(
           [](const std::string& b) { return std::regex_match(b, std::regex(UnknownOutput)); }));
       EXPECT_EQ(ReadFile(dir / "ink.txt"), "3000");
       EXPECT_EQ(ReadFile(dir / "paper.txt"), "100");
     }},
};

TEST(HostileDirectoryTest, PlantedEntriesAreNeitherFollowedNorWaitedOnNorABlock) {
  for (const Row& row : rows) {
    for (const Kind kind : row.kinds) {
      const std::string name = std::string(row.file) + " as a " + KindName(kind);
      SCOPED_TRACE(name);
      TempDir outside;
      WriteFile(outside / "private.txt", "private\n");
      ASSERT_EQ(chmod((outside / "private.txt").c_str(), 0600), 0);
      ASSERT_EQ(mkdir((outside / "private").c_str(), 0700), 0);
      WriteFile(outside / "private/notes.txt", "notes\n");
      const std::string outside_before = Snapshot(outside.path());

      TempDir dir;
      const std::vector<std::pair<const char*, const char*>> stock = {
          {"User.txt", "alice\n"}, {"paper.txt", "100"}, {"ink.txt", "3000"}};
      for (const auto& [file, content] : stock) {
        if (std::string(file) != row.file) WriteFile(dir / file, content);
      }
      WriteFile(dir / "a.txt", "ab\n");
      Plant(kind, dir / row.file, outside);
      const std::string planted = Snapshot(dir / row.file);

      KorvuProcess korvu(dir.path());
      row.exercise(korvu, dir);
      // The console answers the next line at once.
      EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
      if (row.replaces) {
        struct stat st;
        ASSERT_EQ(lstat((dir / row.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a file of Korvu's in place of the planted entry";
      } else {
        EXPECT_EQ(Snapshot(dir / row.file), planted);
      }
      EXPECT_EQ(Snapshot(outside.path()), outside_before);
    }
  }
}

// korvu.lock planted: Korvu says so and does not start, before any other
// file is touched, and never writes through the planted name.
TEST(HostileDirectoryTest, APlantedLockFileStopsTheStart) {
  for (const Kind kind :
       {Kind::LinkToFile, Kind::LinkToDirectory, Kind::Fifo, Kind::DevZero, Kind::Directory}) {
    SCOPED_TRACE(KindName(kind));
    TempDir outside;
    WriteFile(outside / "private.txt", "private\n");
    ASSERT_EQ(mkdir((outside / "private").c_str(), 0700), 0);
    const std::string outside_before = Snapshot(outside.path());
    TempDir dir;
    Plant(kind, dir / "korvu.lock", outside);
    const std::string planted = Snapshot(dir / "korvu.lock");

    const ProgramRun run = RunProgram({KORVU_BINARY}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "korvu: korvu.lock is not a regular file (a link, directory, FIFO or device); "
              "Korvu does not start beside it\n");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"korvu.lock"});
    EXPECT_EQ(Snapshot(dir / "korvu.lock"), planted);
    EXPECT_EQ(Snapshot(outside.path()), outside_before);
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Permissions never widen: a replaced state file keeps its bits, a new one
// gets those of "w" under the umask, and a printout those of its source.
TEST(HostileDirectoryTest, ModesAreKept) {
  const mode_t umask_before = umask(022);
  TempDir dir;
  const struct {
    const char* file;
    const char* content;
    mode_t mode;
  } files[] = {
      {"User.txt", "alice\n", 0600},     {"paper.txt", "100", 0640},
      {"ink.txt", "3000", 0600},         {"DisplayContent.txt", "", 0600},
      {"secret.txt", "private\n", 0600}, {"open.txt", "public\n", 0644},
  };
  for (const auto& f : files) {
    WriteFile(dir / f.file, f.content);
    ASSERT_EQ(chmod((dir / f.file).c_str(), f.mode), 0) << f.file;
  }
  KorvuProcess korvu(dir.path());
  korvu.SendLine("Admin Reg bob");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("\nbob is succesfully registered."); }));
  korvu.SendLine("Admin Del bob");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("\nbob is succesfully deleted."); }));
  for (const char* request : {"alice secret.txt", "alice open.txt"}) {
    const size_t mark = korvu.Mark();
    korvu.SendLine(request);
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << request;
  }
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  umask(umask_before);

  for (const auto& f : files) EXPECT_EQ(ModeOf(dir / f.file), f.mode) << f.file;
  EXPECT_EQ(ModeOf(dir / "copy_userdata.txt"), 0644u) << "new, as \"w\" makes it";
  const std::vector<std::string> outputs = ListDir(dir / "Print");
  ASSERT_EQ(outputs.size(), 2u);
  for (const std::string& output : outputs) {
    const std::string path = dir / ("Print/" + output);
    EXPECT_EQ(ModeOf(path), ReadFile(path) == "private\n" ? 0600u : 0644u) << ReadFile(path);
  }
}

}  // namespace
}  // namespace korvu::test

// Admin Reg, Del and Show UserList run in process: the registry file before
// and after, the board message and the console.
#include "users/users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "support/workdir.h"

namespace korvu {
namespace {

using test::ListDir;
using test::PathExists;
using test::ReadFile;
using test::ScopedWorkdir;
using test::WriteFile;

// What a command shows for itself: the message left in the shared display, and the text it printed
// to standard output while Manage captured it.
struct Outcome {
  std::string message;
  std::string console;
};

// The string is built before the guard is released, so the caller gets a copy that later writers
// of the display cannot change.
std::string Message() {
  MutexLock guard(lock);
  return now_display.message;
}

// The sizes are compared first: with a tail longer than the text, the unsigned subtraction would
// wrap round and compare() would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs one command as the dispatcher hands it over: the flag set, the block
// filled. Checks that the flag is cleared again.
Outcome Manage(std::string_view keyword, std::string_view name, const Typist& typist = Typist{}) {
  auto args = std::make_unique<CommandArgs>();
  args->typist = typist;
  std::strcpy(args->word[0], "Admin");
  // copy() writes no terminating null, so the end of each word comes from what the new block
  // already holds. The limit of WordSize - 1 leaves the last byte of the word untouched.
  keyword.copy(args->word[1], WordSize - 1);
  name.copy(args->word[2], WordSize - 1);
  // Without this the check for 0 after the call would pass even if the command never touched the
  // flag.
  status.userManagerBusy.store(1);
  testing::internal::CaptureStdout();
  UserManageInterface(std::move(args));
  // The capture has to end before the next Manage starts one, since googletest allows a single
  // capture of stdout at a time.
  Outcome outcome{Message(), testing::internal::GetCapturedStdout()};
  EXPECT_EQ(status.userManagerBusy.load(), 0);
  return outcome;
}

// Longer than any name typed at the console, and the longest one that is.
const std::string Long300(300, 'x');
// Both are runs of the same letter, so this one is a prefix of Long300: a reader that cut tokens
// at 264 characters would take one for the other.
const std::string Long264(264, 'x');

// Names are matched as tokens between white space, while Reg stores what it is given as one line;
// the cases with "Bob Smith" follow from that. In the block cases 65533 letters and a space put
// "bob" at offsets 65534 to 65536, so its last letter is the first byte after the 64 KiB mark.
// Without the space the token fills bytes 0 to 65535 and its line feed comes after the mark.
TEST(UserManageTest, RegistryFilesAndCommands) {
  const std::string reject = "Reject command!\n";
  struct Case {
    const char* name;
    std::string before;
    const char* keyword;
    std::string user;
    // Reg keeps the bytes that were there and adds a line feed first if the last line lacks one.
    // Del writes the remaining tokens anew, one a line, so indentation and blank lines go too.
    std::string after;
    std::string message;
    // In this table the reject line comes with an unchanged registry, and a change prints nothing.
    std::string console;
    std::optional<std::string> copy;  // copy_userdata.txt afterwards; none when not written
  } cases[] = {
      {"Reg appends", "alice\n", "Reg", "bob", "alice\nbob\n", "bob is succesfully registered.", "",
       std::nullopt},
      {"Reg of a registered name", "alice\nbob\n", "Reg", "bob", "alice\nbob\n",
       "bob is already registered.", reject, std::nullopt},
      {"case matters", "Alice\n", "reg", "alice", "Alice\nalice\n",
       "alice is succesfully registered.", "", std::nullopt},
      {"keyword in any case", "alice\n", "DEL", "alice", "", "alice is succesfully deleted.", "",
       ""},
      {"Del of an unknown name", "alice\n", "Del", "bob", "alice\n",
       "bob is not exist in User database.", reject, std::nullopt},
      {"a name with a space is one line", "", "Reg", "Bob Smith", "Bob Smith\n",
       "Bob Smith is succesfully registered.", "", std::nullopt},
      {"it reads back as two names", "Bob Smith\n", "Reg", "Smith", "Bob Smith\n",
       "Smith is already registered.", reject, std::nullopt},
      {"so it registers again", "Bob Smith\n", "Reg", "Bob Smith", "Bob Smith\nBob Smith\n",
       "Bob Smith is succesfully registered.", "", std::nullopt},
      {"and cannot be removed", "Bob Smith\n", "Del", "Bob Smith", "Bob Smith\n",
       "Bob Smith is not exist in User database.", reject, std::nullopt},
      {"removing one of its words splits the line", "Bob Smith\nalice\n", "Del", "Bob",
       "Smith\nalice\n", "Bob is succesfully deleted.", "", "Smith\nalice\n"},
      {"a leading space never matches: Reg appends", "bob\n", "Reg", " bob", "bob\n bob\n",
       " bob is succesfully registered.", "", std::nullopt},
      {"a leading space never matches: Del refused", "bob\n", "Del", " bob", "bob\n",
       " bob is not exist in User database.", reject, std::nullopt},
      {"every occurrence goes, one name a line", "\n  alice\r\n\tbob alice  \n\ncarol", "Del",
       "alice", "bob\ncarol\n", "alice is succesfully deleted.", "", "bob\ncarol\n"},
      {"no final line feed", "alice", "Reg", "bob", "alice\nbob\n",
       "bob is succesfully registered.", "", std::nullopt},
      {"a long token is not its prefix", Long300 + "\n", "Reg", Long264,
       Long300 + "\n" + Long264 + "\n", Long264 + " is succesfully registered.", "", std::nullopt},
      {"a long token is found whole", "a " + Long264, "Del", Long264, "a\n",
       Long264 + " is succesfully deleted.", "", "a\n"},
      // The registry is read in blocks: "bob" runs across the 64 KiB mark,
      // and so across a block's end for any block size that divides it.
      {"a name across the blocks read", std::string(65533, 'y') + " bob\n", "Reg", "bob",
       std::string(65533, 'y') + " bob\n", "bob is already registered.", reject, std::nullopt},
      {"a token across the blocks read is not its parts", std::string(65533, 'y') + "bob\n", "Reg",
       "bob", std::string(65533, 'y') + "bob\nbob\n", "bob is succesfully registered.", "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that the copy left by one Del is not found by the check of a
    // later case.
    ScopedWorkdir dir;
    WriteFile("User.txt", c.before);
    const Outcome outcome = Manage(c.keyword, c.user);
    EXPECT_EQ(ReadFile("User.txt"), c.after) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    EXPECT_EQ(outcome.console, c.console) << c.name;
    EXPECT_TRUE(EndsWith(ReadFile("DisplayContent.txt"), "waiting\n" + c.message)) << c.name;
    // An empty string here still asks for the file: deleting the only name leaves an empty copy.
    // Reg and a refused Del make none.
    if (c.copy) {
      EXPECT_EQ(ReadFile("copy_userdata.txt"), *c.copy) << c.name;
    } else {
      EXPECT_FALSE(PathExists("copy_userdata.txt")) << c.name;
    }
  }
}

TEST(UserManageTest, MissingRegistryIsCreatedAndTheCommandGoesOn) {
  ScopedWorkdir dir;
  Outcome outcome = Manage("Reg", "bob");
  EXPECT_EQ(outcome.console, "user.txt does not exists.\n");
  EXPECT_EQ(outcome.message, "bob is succesfully registered.");
  EXPECT_EQ(ReadFile("User.txt"), "bob\n");

  // The Reg above created the registry with bob in it; unless it is removed, Del would find him
  // and succeed.
  ASSERT_EQ(unlink("User.txt"), 0);
  outcome = Manage("Del", "bob");
  EXPECT_EQ(outcome.console, "user.txt does not exists.\nReject command!\n");
  EXPECT_EQ(outcome.message, "bob is not exist in User database.");
  // Existence is checked apart from the contents, so that an empty read cannot stand for a missing
  // file.
  EXPECT_TRUE(PathExists("User.txt"));
  EXPECT_EQ(ReadFile("User.txt"), "");
}

// Only a regular file is a registry: anything else of that name is neither
// read nor replaced, and never waited on.
TEST(UserManageTest, RegistryThatCanBeNeitherOpenedNorCreated) {
  struct Case {
    const char* name;
    // Returns 0 on success, as the system calls do. It uses relative names, so it must run after
    // the ScopedWorkdir is made.
    int (*plant)();
  } cases[] = {
      // Nothing to read, and creating it would write elsewhere.
      {"dangling link", [] { return symlink("gone/User.txt", "User.txt"); }},
      {"directory", [] { return mkdir("User.txt", 0755); }},
      {"FIFO", [] { return mkfifo("User.txt", 0644); }},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    ASSERT_EQ(c.plant(), 0) << c.name;
    // With the FIFO, a plain blocking open for reading would wait here for a writer that never
    // comes, and the test would hang instead of failing.
    const Outcome outcome = Manage("Reg", "bob");
    EXPECT_EQ(outcome.console, "user.txt does not exists.\n") << c.name;
    EXPECT_EQ(outcome.message, "Fopen failed miserably") << c.name;
    EXPECT_FALSE(PathExists("DisplayContent.txt"))
        << c.name << ": this path leaves the board to the next writer";
    // The whole listing is compared, so a leftover copy or temporary file fails the case as well.
    // The job log is there because a failed command is recorded too.
    EXPECT_EQ(ListDir("."), (std::vector<std::string>{"User.txt", "jobs.log"})) << c.name;
    EXPECT_NE(ReadFile("jobs.log").find(R"("name":"bob","outcome":"failed")"), std::string::npos)
        << c.name;
  }
}

// Every Reg and Del leaves one registry record in the job log, with how it
// ended and who typed it.
TEST(UserManageTest, EachChangeIsRecordedWithItsTypist) {
  struct Case {
    const char* keyword;
    const char* before;
    // The action is in lower case however the keyword was typed; the outcome depends on whether
    // bob was in the registry before.
    const char* fields;
  } cases[] = {
      {"Reg", "", R"("action":"reg","name":"bob","outcome":"registered")"},
      {"reg", "bob\n", R"("action":"reg","name":"bob","outcome":"already registered")"},
      {"Del", "bob\n", R"("action":"del","name":"bob","outcome":"deleted")"},
      {"DEL", "alice\n", R"("action":"del","name":"bob","outcome":"not registered")"},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    WriteFile("User.txt", c.before);
    Manage(c.keyword, "bob", Typist{"carol", 3, 1001});
    const std::string log = ReadFile("jobs.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.keyword << c.before << log;
    // The typist's fields must follow the outcome directly and close the record, so this pins
    // their order as well as their values.
    EXPECT_NE(log.find(std::string(c.fields) + R"(,"by":"carol","console":3,"uid":1001})"),
              std::string::npos)
        << c.keyword << c.before << log;
  }
}

TEST(UserManageTest, FailedWritesLeaveTheRegistry) {
  {
    ScopedWorkdir dir;
    WriteFile("User.txt", "alice bob\n");
    // A directory of this name cannot be opened for writing, so Del fails before it has a list of
    // remaining names to put in the registry's place.
    ASSERT_EQ(mkdir("copy_userdata.txt", 0755), 0);
    const Outcome outcome = Manage("Del", "bob");
    EXPECT_EQ(outcome.message, "copy_userdata.txt is unknown.");
    EXPECT_EQ(outcome.console, "");
    // Still one line with both names: a rewrite would have left "alice" alone.
    EXPECT_EQ(ReadFile("User.txt"), "alice bob\n");
  }
}

TEST(ShowUserListTest, ListText) {
  // For the cut at 999: the heading takes 11 characters, a line feed and four tabs 5, the first
  // name 900, the next separator 5, which makes 921. That leaves 78 of the 100 letters b, and
  // carol does not appear.
  const std::string a900(900, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // none: no registry
    std::string message;
  } cases[] = {
      {"empty registry", "", "UserList : "},
      {"two names", "Alice\nBob\n", "UserList : \n\t\t\t\tAlice\n\t\t\t\tBob"},
      {"blank lines and indentation", "\n  Alice\t\n\n Bob",
       "UserList : \n\t\t\t\tAlice\n\t\t\t\tBob"},
      {"cut at 999 characters", a900 + "\n" + std::string(100, 'b') + "\ncarol\n",
       "UserList : \n\t\t\t\t" + a900 + "\n\t\t\t\t" + std::string(78, 'b')},
      {"no registry", std::nullopt, "User.txt is unknown."},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    if (c.registry) WriteFile("User.txt", *c.registry);
    status.userListBusy.store(1);
    ShowUserList();
    EXPECT_EQ(Message(), c.message) << c.name;
    // The missing registry is held to this too: its error message reaches the board file, unlike
    // the failed open in Reg, which writes none.
    EXPECT_EQ(ReadFile("DisplayContent.txt"), "0\n0\n0\n0\nwaiting\n" + c.message) << c.name;
    EXPECT_EQ(status.userListBusy.load(), 0) << c.name;
  }
}

}  // namespace
}  // namespace korvu

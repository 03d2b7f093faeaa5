// The file helpers: against what other users may plant in the working
// directory, a link, FIFO, device or directory of a name Korvu uses is never
// followed or waited on, and only the atomic writer replaces one (a
// directory aside), without touching what it points at. The atomic writer
// leaves no temporary, and start-up removes only the writers' own.
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "support/workdir.h"

namespace korvu {
namespace {

using test::ListDir;
using test::ReadFile;
using test::ScopedWorkdir;
using test::TempDir;
using test::WriteFile;

// What may stand where Korvu expects a regular file. `outside` holds a file
// "private.txt", which must stay as it is.
struct Planted {
  const char* name;
  int (*plant)(const char* at, const std::string& outside);
};
const Planted planted[] = {
    {"link to a file outside",
     [](const char* at, const std::string& outside) {
       return symlink((outside + "/private.txt").c_str(), at);
     }},
    {"link to a directory outside",
     [](const char* at, const std::string& outside) { return symlink(outside.c_str(), at); }},
    {"dangling link",
     [](const char* at, const std::string& outside) {
       return symlink((outside + "/new.txt").c_str(), at);
     }},
    {"link to /dev/zero",
     [](const char* at, const std::string&) { return symlink("/dev/zero", at); }},
    {"FIFO", [](const char* at, const std::string&) { return mkfifo(at, 0666); }},
    {"directory", [](const char* at, const std::string&) { return mkdir(at, 0755); }},
};

// The kind and target of a directory entry, to show that it is unchanged.
std::string Entry(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0) return "missing";
  std::string entry = std::to_string(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(name, target, sizeof target);
    entry += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return entry;
}

mode_t ModeOf(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? st.st_mode & 0777 : 0;
}

class PlantedTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(outside_ / "private.txt", "private\n"); }

  // Plants `p` as "paper.txt" and returns the entry as planted.
  std::string Plant(const Planted& p) {
    EXPECT_EQ(p.plant("paper.txt", outside_.path()), 0) << p.name;
    return Entry("paper.txt");
  }

  void ExpectOutsideUnchanged(const char* name) {
    EXPECT_EQ(ListDir(outside_.path()), std::vector<std::string>{"private.txt"}) << name;
    EXPECT_EQ(ReadFile(outside_ / "private.txt"), "private\n") << name;
  }

  TempDir outside_;
};

TEST_F(PlantedTest, OnlyARegularFileOpens) {
  for (const Planted& p : planted) {
    ScopedWorkdir dir;
    Plant(p);
    errno = 0;
    EXPECT_EQ(OpenRegularFile("paper.txt"), nullptr) << p.name;
    EXPECT_NE(errno, ENOENT) << p.name << ": something of that name exists";
  }
  ScopedWorkdir dir;
  errno = 0;
  EXPECT_EQ(OpenRegularFile("paper.txt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  WriteFile("paper.txt", "7");
  EXPECT_NE(OpenRegularFile("paper.txt"), nullptr);
}

// The rename puts a regular file in place of a planted link, FIFO or device
// node, so a planted entry never blocks a rewrite; a directory stays.
TEST_F(PlantedTest, EverythingButADirectoryIsReplaced) {
  for (const Planted& p : planted) {
    ScopedWorkdir dir;
    const std::string before = Plant(p);
    const bool is_directory = std::string_view(p.name) == "directory";
    const mode_t umask_before = umask(022);
    EXPECT_EQ(ReplaceFile("paper.txt", "5", Durability::Synced), !is_directory) << p.name;
    umask(umask_before);
    if (is_directory) {
      EXPECT_EQ(Entry("paper.txt"), before) << p.name;
    } else {
      EXPECT_EQ(ReadFile("paper.txt"), "5") << p.name;
      EXPECT_EQ(ModeOf("paper.txt"), 0644u) << p.name << ": the bits of \"w\"";
    }
    EXPECT_EQ(ListDir("."), std::vector<std::string>{"paper.txt"}) << p.name << ": no temporary";
    ExpectOutsideUnchanged(p.name);
  }
}

TEST_F(PlantedTest, CreateFailsOnAnythingThere) {
  for (const Planted& p : planted) {
    ScopedWorkdir dir;
    const std::string before = Plant(p);
    errno = 0;
    EXPECT_FALSE(CreateFile("paper.txt", "0", Durability::Synced)) << p.name;
    EXPECT_EQ(errno, EEXIST) << p.name;
    EXPECT_EQ(Entry("paper.txt"), before) << p.name;
    EXPECT_EQ(ListDir("."), std::vector<std::string>{"paper.txt"}) << p.name << ": no temporary";
    ExpectOutsideUnchanged(p.name);
  }
  ScopedWorkdir dir;
  WriteFile("paper.txt", "42");
  EXPECT_FALSE(CreateFile("paper.txt", "0", Durability::Synced));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile("paper.txt"), "42");
}

TEST(CreateFileTest, CreatesWholeWithTheBitsOfW) {
  ScopedWorkdir dir;
  const mode_t umask_before = umask(022);
  EXPECT_TRUE(CreateFile("paper.txt", "0", Durability::Synced));
  EXPECT_TRUE(CreateFile("User.txt", "", Durability::Flushed));
  umask(umask_before);
  EXPECT_EQ(ReadFile("paper.txt"), "0");
  EXPECT_EQ(ModeOf("paper.txt"), 0644u);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"User.txt", "paper.txt"}));
}

// The bits of the replaced file stay, narrower or wider than the umask; a
// new file gets those of "w".
TEST(ReplaceFileTest, KeepsThePermissionBits) {
  ScopedWorkdir dir;
  const mode_t umask_before = umask(022);
  for (const mode_t mode : {0600, 0640, 0664, 0444 | 0200}) {
    WriteFile("User.txt", "alice\n");
    ASSERT_EQ(chmod("User.txt", mode), 0);
    EXPECT_TRUE(ReplaceFile("User.txt", "bob\n", Durability::Flushed));
    EXPECT_EQ(ModeOf("User.txt"), mode) << std::oct << mode;
    EXPECT_EQ(ReadFile("User.txt"), "bob\n");
  }
  EXPECT_TRUE(ReplaceFile("ink.txt", "3000", Durability::Synced));
  umask(umask_before);
  EXPECT_EQ(ModeOf("ink.txt"), 0644u);
}

TEST(ReplaceFileTest, ReplacesWholeAndLeavesNoTemporary) {
  ScopedWorkdir dir;
  EXPECT_TRUE(ReplaceFile("paper.txt", "100", Durability::Synced));
  EXPECT_TRUE(ReplaceFile("paper.txt", "7", Durability::Synced));
  EXPECT_EQ(ReadFile("paper.txt"), "7");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"paper.txt"});
}

TEST(ReplaceFileTest, StaleTemporariesAreRemovedAtStartUp) {
  ScopedWorkdir dir;
  WriteFile(".paper.txt.korvu-tmp.123.4", "12");
  WriteFile(".hidden", "mine");
  EXPECT_TRUE(IsTemporaryName(".paper.txt.korvu-tmp.123.4"));
  EXPECT_FALSE(IsTemporaryName("paper.txt"));
  RemoveStaleTemporaries();
  EXPECT_EQ(ListDir("."), std::vector<std::string>{".hidden"});
}

TEST(TemporariesTest, OnlyTheWritersOwnAreRemoved) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {".paper.txt.korvu-tmp.4711.12", true},
      {".ink.txt.korvu-tmp.1.1", true},
      {".User.txt.korvu-tmp.99.3", true},
      {".copy_userdata.txt.korvu-tmp.99.3", true},
      {".DisplayContent.txt.korvu-tmp.99.3", true},
      {".ProcessExchange.txt.korvu-tmp.99.3", true},
      {".status.json.korvu-tmp.99.3", true},
      // Printable files of their owners, however like a temporary they look.
      {".report.txt.korvu-tmp.1.1", false},
      {".paper.txt.korvu-tmp.1", false},
      {".paper.txt.korvu-tmp.1.1.bak", false},
      {".paper.txt.korvu-tmp.1.", false},
      {".paper.txt.korvu-tmp..1", false},
      {".paper.txt.korvu-tmp.x.1", false},
      {"paper.txt.korvu-tmp.1.1", false},
      {".paper.txt", false},
      {".hidden", false},
  };
  ScopedWorkdir dir;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
    WriteFile(c.name, "x");
    if (!c.temporary) kept.emplace_back(c.name);
  }
  // Only a regular file is removed, even under a temporary's name.
  ASSERT_EQ(mkdir(".ink.txt.korvu-tmp.5.5", 0755), 0);
  ASSERT_EQ(symlink("ink.txt", ".User.txt.korvu-tmp.5.5"), 0);
  ASSERT_EQ(mkfifo(".paper.txt.korvu-tmp.5.5", 0644), 0);
  kept.insert(kept.end(),
              {".ink.txt.korvu-tmp.5.5", ".User.txt.korvu-tmp.5.5", ".paper.txt.korvu-tmp.5.5"});
  std::sort(kept.begin(), kept.end());
  RemoveStaleTemporaries();
  EXPECT_EQ(ListDir("."), kept);
}

}  // namespace
}  // namespace korvu

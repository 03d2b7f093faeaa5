// A power loss after a supply file's rename or creation has returned cannot
// undo it: the file is synced before, and the directory after. The system
// calls of a real run, traced with strace, show the order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Runs korvu in `dir` under strace, feeding it `lines` (print requests),
// and returns the trace: one system call a line, each led by its thread's id.
std::string Traced(const TempDir& dir, const std::vector<std::string>& lines) {
  const TempDir logs;
  const std::string log = logs / "trace.log";
  // LeakSanitizer cannot run under a tracer; the other tests check leaks.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      "ASAN_OPTIONS=" + std::string(asan_options ? asan_options : "") + ":detect_leaks=0";
  {
    KorvuProcess korvu(dir.path(), true,
                       {"strace", "-f", "-qq", "-E", no_leak_check, "-e",
                        "trace=openat,rename,link,fsync", "-o", log});
    for (const std::string& line : lines) {
      const size_t mark = korvu.Mark();
      korvu.SendLine(line);
      EXPECT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << line;
    }
    korvu.CloseInput();
    EXPECT_EQ(korvu.WaitForExit(), 0);
  }
  return ReadFile(log);
}

// The supply files put in place by a rename or link in `trace`, each with
// whether the same thread then opened and synced the directory before it put
// another file in place.
std::vector<std::pair<std::string, bool>> SuppliesPutInPlace(const std::string& trace) {
  const std::regex put_in_place(R"(^(\d+) +(rename|link)\("[^"]*", "(paper|ink)\.txt")");
  const std::regex other_put(R"(^(\d+) +(rename|link)\()");
  const std::regex open_dir(R"(^(\d+) +openat\(AT_FDCWD, "\.", .*O_DIRECTORY)");
  const std::regex sync(R"(^(\d+) +fsync\()");
  struct Pending {
    size_t index;
    bool opened = false;
  };
  std::vector<std::pair<std::string, bool>> found;
  std::map<std::string, Pending> pending;  // by thread
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, put_in_place)) {
      pending[m[1]] = Pending{found.size()};
      found.emplace_back(m[3].str() + ".txt", false);
    } else if (std::regex_search(line, m, other_put)) {
      pending.erase(m[1]);
    } else if (std::regex_search(line, m, open_dir) && pending.count(m[1])) {
      pending[m[1]].opened = true;
    } else if (std::regex_search(line, m, sync) && pending.count(m[1]) && pending[m[1]].opened) {
      found[pending[m[1]].index].second = true;
      pending.erase(m[1]);
    }
  }
  return found;
}

TEST(PowerLossTest, DirectoryIsSyncedAfterEverySupplyFileIsPutInPlace) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  using Puts = std::vector<std::pair<std::string, bool>>;
  TempDir dir;
  // Start-up creates the missing supply files.
  EXPECT_EQ(SuppliesPutInPlace(Traced(dir, {})), (Puts{{"ink.txt", true}, {"paper.txt", true}}));

  // A one-line job rewrites each once.
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "100");
  WriteFile(dir / "ink.txt", "3000");
  WriteFile(dir / "a.txt", "ab\n");
  EXPECT_EQ(SuppliesPutInPlace(Traced(dir, {"alice a.txt"})),
            (Puts{{"ink.txt", true}, {"paper.txt", true}}));
  EXPECT_EQ(ReadFile(dir / "ink.txt"), "2998");
}

}  // namespace
}  // namespace korvu::test

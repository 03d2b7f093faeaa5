// The run's name tells every run apart: two runs that start in one second
// with one pid, as pid 1 of a container restarted at once, and runs on a
// kernel that refuses random bits.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rules/job_log_format.h"
#include "support/program_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

struct Start {
  std::string run;
  long long pid = 0;
};

// The start records of the job log of `dir`, oldest first.
std::vector<Start> Starts(const TempDir& dir) {
  std::vector<Start> starts;
  std::istringstream log(ReadFile(dir / "jobs.log"));
  for (std::string line; std::getline(log, line);) {
    std::string problem;
    const std::optional<LogRecord> record = ParseLogLine(line, problem);
    EXPECT_TRUE(record) << problem << ": " << line;
    if (!record) continue;
    if (const auto* start = std::get_if<LoggedStart>(&record->what)) {
      starts.push_back({record->run, start->pid});
    }
  }
  return starts;
}

// The start second and pid, then the id.
const std::regex RunShape(
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/[0-9]+/[0-9a-f]{32}");

std::string StartSecond(const std::string& run) { return run.substr(0, run.find('/')); }

// Korvu as pid 1 of a new pid namespace, to the end of its (empty) input.
// A user namespace as well where this user may not make one alone.
const std::vector<std::vector<std::string>> AsPidOne = {
    {"unshare", "--pid", "--fork"},
    {"unshare", "--user", "--map-root-user", "--pid", "--fork"},
};

TEST(RunNameTest, PidOneRestartedWithinASecondGetsANewName) {
  const std::vector<std::string>* prefix = nullptr;
  for (const std::vector<std::string>& way : AsPidOne) {
    std::vector<std::string> argv = way;
    argv.push_back("true");
    if (RunProgram(argv).status == 0) {
      prefix = &way;
      break;
    }
  }
  if (prefix == nullptr) GTEST_SKIP() << "no pid namespace can be made here (unshare refused)";
  std::vector<std::string> argv = *prefix;
  argv.push_back(KORVU_BINARY);

  // Two starts in one second: tried a few times, as a pair may straddle a
  // second's end.
  for (int pair = 0; pair < 5; ++pair) {
    TempDir dir;
    for (int run = 0; run < 2; ++run) {
      const ProgramRun korvu = RunProgram(argv, dir.path());
      ASSERT_EQ(korvu.status, 0) << korvu.err;
    }
    const std::vector<Start> starts = Starts(dir);
    ASSERT_EQ(starts.size(), 2u);
    for (const Start& start : starts) {
      EXPECT_EQ(start.pid, 1);
      EXPECT_TRUE(std::regex_match(start.run, RunShape)) << start.run;
    }
    EXPECT_NE(starts[0].run, starts[1].run);
    if (StartSecond(starts[0].run) == StartSecond(starts[1].run)) return;
  }
  ADD_FAILURE() << "no two starts within one second";
}

// Without random bits (getrandom failing, injected by strace) the run is
// named by its start to the nanosecond, and says so.
TEST(RunNameTest, WithoutRandomBitsTheStartNamesTheRun) {
  // LeakSanitizer cannot run under a tracer.
  const std::vector<std::string> strace = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-E",
                                           WithoutLeakCheck(),
                                           "-e",
                                           "trace=getrandom",
                                           "-e",
                                           "inject=getrandom:error=ENOSYS"};
  std::vector<std::string> probe = strace;
  probe.push_back("true");
  if (RunProgram(probe).status != 0) GTEST_SKIP() << "strace cannot trace here";
  std::vector<std::string> argv = strace;
  argv.push_back(KORVU_BINARY);
  TempDir dir;
  for (int run = 0; run < 2; ++run) {
    const ProgramRun korvu = RunProgram(argv, dir.path());
    EXPECT_EQ(korvu.status, 0);
    EXPECT_EQ(korvu.err,
              "korvu: cannot draw a random run id: Function not implemented; the run is named by "
              "its start\n");
  }
  const std::vector<Start> starts = Starts(dir);
  ASSERT_EQ(starts.size(), 2u);
  for (const Start& start : starts) {
    EXPECT_TRUE(std::regex_match(start.run, RunShape)) << start.run;
  }
  EXPECT_NE(starts[0].run, starts[1].run);
}

}  // namespace
}  // namespace korvu::test

// A kill at each file event of one fixed scenario: an 11-line job (two
// sheets), and a paper refill typed as the job's tenth line is charged, so
// that it begins while the first sheet's second runs and that sheet comes due
// while it is under way; then the end of input. The directory is watched with inotify;
// the Nth replace of a file (a rename into its name) or append to the job
// log, for N over every event of the scenario, is answered with a SIGKILL.
// The next start must then settle the killed run exactly: the job log adds
// up to the supply files with no unaccounted change, no record twice, and no
// use below zero. Started with --resume, it must also print the job on from
// where the kill left it: its printouts hold its lines once each, and its
// parts used its two sheets and 33 units exactly.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "support/korvu_process.h"
#include "support/log_accounts.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one run of the scenario may take: two sheets and a refill of two
// steps, with room for a slow machine.
constexpr std::chrono::seconds ScenarioLimit(30);

// Runs the scenario in `dir`, killing korvu at its `kill_at`th file event.
// Returns the number of events seen when korvu ended of its own before
// that one, else none.
std::optional<int> RunKilledAt(const StockedDir& dir, int kill_at) {
  KorvuProcess korvu(dir.path());
  const UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  EXPECT_TRUE(watch.valid()) << std::strerror(errno);
  EXPECT_GE(inotify_add_watch(watch.get(), dir.path().c_str(), IN_MOVED_TO | IN_MODIFY), 0);
  korvu.SendLine("alice job.txt");
  int ink_charges = 0;
  int events = 0;
  const steady_clock::time_point deadline = steady_clock::now() + ScenarioLimit;
  while (steady_clock::now() < deadline) {
    pollfd ready{watch.get(), POLLIN, 0};
    if (poll(&ready, 1, 50) == 0) {
      if (korvu.WaitForExit(milliseconds(1)) == 0) return events;
      continue;
    }
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string_view name = event->len > 0 ? event->name : "";
      // Replaces land with a rename; the log grows by appends. The writes
      // of temporary files are no event of their own.
      if ((event->mask & IN_MOVED_TO) == 0 && name != "jobs.log") continue;
      if (++events == kill_at) {
        korvu.Kill(SIGKILL);
        korvu.WaitForExit();
        return std::nullopt;
      }
      if ((event->mask & IN_MOVED_TO) != 0 && name == "ink.txt" && ++ink_charges == 10) {
        korvu.SendLine("Admin A4 15");
        korvu.CloseInput();
      }
    }
  }
  ADD_FAILURE() << "the scenario did not end within " << ScenarioLimit.count() << " s";
  return events;
}

// Runs the scenario killed at each of its file events in turn, each in a
// fresh directory that `check` then looks at, until a failure or a run that
// ends of its own; returns the number of events the scenario has.
int KillAtEachEvent(const std::function<void(const StockedDir&)>& check) {
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at file event " + std::to_string(kill_at));
    StockedDir dir({.paper = "20", .ink = "1000"});
    WriteFile(dir / "job.txt", Lines(11, "abc"));
    if (const std::optional<int> seen = RunKilledAt(dir, kill_at)) return *seen;
    check(dir);
    if (::testing::Test::HasFailure()) return kill_at;
  }
}

TEST(KillEachEventTest, AKillAtAnyFileEventIsSettledExactly) {
  const int events = KillAtEachEvent([](const StockedDir& dir) {
    {
      KorvuProcess korvu(dir.path());
      korvu.CloseInput();
      ASSERT_EQ(korvu.WaitForExit(), 0);
    }
    ExpectLogAddsUp(dir.path(), 20, 1000);
  });
  RecordProperty("events", events);
  // The job's lines and sheets, the refill's steps and the boards between
  // them: far more than a few events.
  if (!HasFailure()) {
    EXPECT_GT(events, 30);
  }
}

TEST(KillEachEventTest, AKillAtAnyFileEventIsResumedFromTheNextLine) {
  KillAtEachEvent([](const StockedDir& dir) {
    {
      KorvuProcess korvu(dir.path(), true, {}, {"--resume"});
      korvu.CloseInput();
      ASSERT_EQ(korvu.WaitForExit(), 0);
    }
    ExpectLogAddsUp(dir.path(), 20, 1000);
    // Killed before its accepted record, the job was never accepted.
    for (const ResumedJob& job : JobsByParts(dir.path())) {
      if (job.not_resumed == "no admission record") {
        EXPECT_EQ(job.lines_printed + job.sheets_used + job.ink_used, 0);
        continue;
      }
      EXPECT_EQ(job.last.outcome, JobOutcome::Printed);
      EXPECT_EQ(job.printed, Lines(10, "abc") + "\n" + Lines(1, "abc"));
      EXPECT_EQ(job.sheets_used, 2);
      EXPECT_EQ(job.ink_used, 33);
      EXPECT_EQ(job.lines_printed, 11);
    }
  });
}

}  // namespace
}  // namespace korvu::test

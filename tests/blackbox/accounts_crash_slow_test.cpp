// The accounts of a working directory stay exact however often Korvu is
// killed: the supplies at the first start, plus what the refill records
// added, less what the job records used, are what "paper.txt" and "ink.txt"
// hold at the end. Korvu is killed with SIGKILL at random moments of a busy
// second or so: jobs printing, cancels, refills, refusals of both kinds, and
// now and then a run ends of its own instead. Every run must then read, in
// the log, as a start, its records and a stop whose numbers the next start
// shows, with no record written twice.
//
// With full disks among the faults, Korvu works in a small tmpfs which, now
// and then, is filled to its last page (or to all but one page) by a filler
// file while it works, and freed again later: before the kill, after it, or
// only once the next start has settled the killed run on the full disk. No supply file is ever
// torn, and the log still adds up exactly once the "unaccounted" records the
// next starts wrote (for runs whose status record could not be replaced)
// are counted.
//
// The moments come from a seeded generator: a failure prints the seed, and
// KORVU_CRASH_SEED runs the test with another one; KORVU_CRASH_KILLS sets
// how many kills it makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rules/board_format.h"
#include "rules/job_log_format.h"
#include "support/korvu_process.h"
#include "support/log_accounts.h"
#include "support/small_tmpfs.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The faults of a kill loop: plain kills, or kills with full disks among
// them.
struct Faults {
  const char* name;
  bool full_disks;
};

void PrintTo(const Faults& faults, std::ostream* out) { *out << faults.name; }

class AccountsCrashTest : public testing::TestWithParam<Faults> {};

// The number a supply file holds; a failure when it is torn.
void ExpectWhole(const TempDir& dir, const char* name, int& number) {
  const std::optional<int> whole = WholeInteger(ReadFile(dir / name));
  ASSERT_TRUE(whole) << "torn " << name << ": \"" << ReadFile(dir / name) << '"';
  number = *whole;
}

TEST_P(AccountsCrashTest, KilledAtRandomMomentsTheJobLogAddsUpToTheSupplyFiles) {
  const bool full_disks = GetParam().full_disks;
  constexpr unsigned FirstSeed = 20261224;
  const unsigned seed = FromEnvironment("KORVU_CRASH_SEED", FirstSeed);
  const unsigned kills_wanted = FromEnvironment("KORVU_CRASH_KILLS", 30);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set KORVU_CRASH_SEED to run it again)");
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 400);
  std::uniform_int_distribution<int> kill_ms(0, 1500);
  std::uniform_int_distribution<int> percent(0, 99);

  TempDir dir;
  std::optional<Unmount> unmount;
  if (full_disks) {
    // Room for the outputs of every round, a page each.
    if (const std::string why = MountSmallTmpfs(dir.path(), "4m"); !why.empty()) {
      GTEST_SKIP() << "no small tmpfs: " << why;
    }
    unmount.emplace(dir.path());
  }
  const std::string filler = dir / "filler";
  WriteFile(dir / "User.txt", "alice\n");
  WriteFile(dir / "paper.txt", "40");
  WriteFile(dir / "ink.txt", "1500");
  WriteFile(dir / "job.txt", Lines(25, "abc"));    // 3 sheets, 75 units
  WriteFile(dir / "short.txt", Lines(4, "ab#"));   // 1 sheet
  WriteFile(dir / "big.txt", Lines(990, "abcd"));  // 99 sheets: refused for paper
  const int first_paper = 40, first_ink = 1500;

  unsigned kills = 0;
  // Full disks, the runs that met one (Korvu said a file could not be
  // written), the kills that came while one was full, and the starts on one.
  int episodes = 0, runs_met = 0, kills_while_full = 0, starts_while_full = 0;
  bool full = false;
  const auto fill = [&](int pages_left) {
    ASSERT_NO_FATAL_FAILURE(Fill(filler, pages_left));
    full = true;
    ++episodes;
  };
  const auto free_disk = [&] {
    if (full) {
      ASSERT_EQ(unlink(filler.c_str()), 0);
    }
    full = false;
  };
  for (int round = 0; kills < kills_wanted || round == 0; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int paper = 0, ink = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(dir, "paper.txt", paper));
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(dir, "ink.txt", ink));
    // A disk still full from the last round: this start settles it there.
    const bool carried = full;
    if (carried) ++starts_while_full;
    auto korvu = std::make_unique<KorvuProcess>(dir.path());
    // What the operator asks of this run, in a random order of the kinds.
    std::vector<std::string> lines;
    const int roll = percent(random);
    lines.push_back(roll < 50 ? "alice job.txt" : "alice short.txt");
    if (percent(random) < 40) lines.push_back("alice short.txt");
    if (percent(random) < 30) lines.push_back("cancel");
    if (paper < 30) lines.push_back("Admin A4 " + std::to_string(std::min(25, 100 - paper)));
    if (ink < 1000) lines.push_back("Admin Ink " + std::to_string(std::min(250, 3000 - ink)));
    if (percent(random) < 20) lines.push_back("Admin A4 500");  // refused: no room
    if (percent(random) < 20) lines.push_back("alice big.txt");
    if (percent(random) < 20) lines.push_back("alice job.txt");
    std::shuffle(lines.begin() + 1, lines.end(), random);
    // A full disk in one round of two: it fills before one of the lines (or
    // after the last), to the last page or all but one, and is freed at a
    // moment before the kill, or after it, or only during the next run. A
    // disk full since the start is freed before one of the lines.
    const bool episode = full_disks && !carried && percent(random) < 50;
    const size_t moment = std::uniform_int_distribution<size_t>(0, lines.size())(random);
    const int pages_left = percent(random) < 50 ? 0 : 1;
    const int freed = percent(random);  // < 50: before the kill; < 75: after it
    for (size_t i = 0; i <= lines.size(); ++i) {
      if (carried && i == moment) {
        ASSERT_NO_FATAL_FAILURE(free_disk());
      } else if (episode && i == moment) {
        ASSERT_NO_FATAL_FAILURE(fill(pages_left));
      }
      if (i == lines.size()) break;
      korvu->SendLine(lines[i]);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
    const int wait_ms = kill_ms(random);
    const int free_ms = std::uniform_int_distribution<int>(0, wait_ms)(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(full ? free_ms : wait_ms));
    if (full && freed < 50) {
      ASSERT_NO_FATAL_FAILURE(free_disk());
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms - free_ms));
    }
    if ((carried || episode) && korvu->Output().find(" cannot be written (") != std::string::npos) {
      ++runs_met;
    }
    if (percent(random) < 10) {
      // Now and then a run ends of its own: its stop is its own record,
      // written once there is room again.
      korvu->Kill(SIGINT);
      if (full) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      ASSERT_NO_FATAL_FAILURE(free_disk());
      EXPECT_EQ(korvu->WaitForExit(std::chrono::seconds(60)), 0);
    } else {
      korvu->Kill(SIGKILL);
      korvu->WaitForExit();
      if (full) ++kills_while_full;
      if (freed < 75 || kills + 1 >= kills_wanted) {
        ASSERT_NO_FATAL_FAILURE(free_disk());
      }
      RecordProperty("kills", static_cast<int>(++kills));
    }
    korvu.reset();
  }
  RecordProperty("full_disk_episodes", episodes);
  RecordProperty("full_disk_runs_met", runs_met);
  RecordProperty("kills_while_full", kills_while_full);
  RecordProperty("starts_while_full", starts_while_full);
  // A last run notes the killed one, and ends at the end of its input.
  {
    KorvuProcess korvu(dir.path());
    korvu.CloseInput();
    ASSERT_EQ(korvu.WaitForExit(), 0);
  }

  const WorkCut cut = ExpectLogAddsUp(dir.path(), first_paper, first_ink,
                                      full_disks ? Unaccounted::Counted : Unaccounted::Fault);
  RecordProperty("jobs_cut", cut.jobs);
  RecordProperty("refills_cut", cut.refills);
  RecordProperty("unaccounted", cut.unaccounted);
  // The kills reached the work they are meant for. Full disks hold refills
  // back, so some seeds cut none: there, only the first seed (CI's) must.
  if (kills >= 20) {
    EXPECT_GT(cut.jobs, 0) << "no kill came while a job printed";
    if (!full_disks || seed == FirstSeed) {
      EXPECT_GT(cut.refills, 0) << "no kill came while a refill ran";
    }
    if (full_disks) {
      EXPECT_GT(kills_while_full, 0) << "no kill came while the disk was full";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AccountsCrashTest,
                         testing::Values(Faults{"PlainKills", false}, Faults{"FullDisks", true}),
                         [](const testing::TestParamInfo<Faults>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvu::test

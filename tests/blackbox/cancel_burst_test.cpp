// A burst of 100000 "cancel" lines: every line is answered, the threads and
// memory it takes come back down, and Korvu goes on serving at once. A burst
// read before a request never stops the job it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

TEST(CancelBurstTest, HundredThousandCancelsAreAnsweredAndLeaveNothingBehind) {
  StockedDir dir;
  WriteFile(dir / "a.txt", "abc\n");
  KorvuProcess korvu(dir.path());
  const long threads_before = korvu.StatusField("Threads");
  [[maybe_unused]] const long rss_before_kb = korvu.StatusField("VmRSS");
  ASSERT_GT(threads_before, 0);

  // The most threads seen while the burst runs.
  std::atomic<bool> burst_done{false};
  std::atomic<long> peak_threads{0};
  std::thread sampler([&] {
    while (!burst_done.load()) {
      peak_threads.store(std::max(peak_threads.load(), korvu.StatusField("Threads")));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string burst;
  for (int i = 0; i < 100000; ++i) burst += "cancel\n";
  const size_t mark = korvu.Mark();
  korvu.Send(burst);
  korvu.SendLine("Admin");
  const bool answered =
      korvu.WaitForOutput("Wrong Command. Try again\n\n", mark, std::chrono::minutes(5));
  burst_done.store(true);
  sampler.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(Occurrences(korvu.OutputSince(mark), "Current Print is stopping\n\n"), 100000u);

  // A cancel thread serves every line that came before its pass, so the
  // burst never runs more than one of them (and one just ending) at a time.
  EXPECT_LE(peak_threads.load(), threads_before + RuntimeThreads + 2);
  EXPECT_TRUE(WaitFor([&] {
    return korvu.StatusField("Threads") <= threads_before + RuntimeThreads;
  })) << korvu.StatusField("Threads")
      << " threads, " << threads_before << " before";
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory in quarantine by design.)
  EXPECT_LE(korvu.StatusField("VmRSS"), rss_before_kb + 32 * 1024) << rss_before_kb << " kB before";
#endif
  // Nothing printed, so the cancels changed the board's state and message
  // alone.
  EXPECT_EQ(korvu.Board(), "3000\n100\n0\n0\nwating\nCurrent Printing is canceled.");

  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
  const size_t print_mark = korvu.Mark();
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", print_mark));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2997\n99\n0\n0\nwaiting\nCurrent Printing is canceled.";
  }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

// Every cancel of a burst was read while nothing printed, so none stops the
// job requested right after it, however long the cancel thread is still
// serving the burst when the job starts. Many rounds, each in a fresh
// directory, because the overlap comes now and then.
TEST(CancelBurstTest, ABurstBeforeARequestNeverStopsIt) {
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "cancel\n";
  const std::string text = "abc\nde f\nghi\n";
  for (int round = 0; round < 100; ++round) {
    StockedDir dir;
    WriteFile(dir / "a.txt", text);
    KorvuProcess korvu(dir.path());
    const size_t mark = korvu.Mark();
    korvu.Send(burst);
    korvu.SendLine("alice a.txt");
    ASSERT_TRUE(korvu.WaitForOutput("Queue change\n", mark)) << "round " << round;
    const std::vector<std::string> printed = ListDir(dir / "Print");
    ASSERT_EQ(printed.size(), 1u) << "round " << round;
    ASSERT_EQ(ReadFile(dir / ("Print/" + printed[0])), text) << "round " << round;
    EXPECT_EQ(Occurrences(ReadFile(dir / "jobs.log"), R"("outcome":"printed")"), 1u)
        << "round " << round;
    // Read while nothing printed, the burst changed nothing: the audit has
    // no record of it.
    EXPECT_EQ(Occurrences(ReadFile(dir / "jobs.log"), R"("line":"cancel")"), 0u)
        << "round " << round;
    korvu.CloseInput();
    // The burst's boards are all written before the exit: on a busy disk
    // that takes its time.
    EXPECT_EQ(korvu.WaitForExit(std::chrono::seconds(60)), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace korvu::test

// The console goes away or stops reading: Korvu goes on serving, threads do
// not pile up, and a reader that stays away long is told what it missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// The reader of standard output goes away: every reply and trace is lost,
// but no write kills Korvu or leaves a busy flag set. Each kind of command
// still works, and the end of input still ends it cleanly.
TEST(ConsoleGoneTest, NoReaderKorvuServesOn) {
  StockedDir dir;
  WriteFile(dir / "a.txt", "abc\n");
  KorvuProcess korvu(dir.path());
  korvu.CloseOutput();

  korvu.SendLine("alice a.txt");  // traces and "Queue change" go nowhere
  EXPECT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "2997\n99\n0\n0\nwaiting\n"; }));
  korvu.SendLine("Admin Reg alice");  // "Reject command!" goes nowhere
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("\nalice is already registered."); }));
  // Every busy flag was cleared: each command is taken once more.
  ASSERT_TRUE(WaitFor([&] {
    korvu.SendLine("Admin Reg bob");
    return ReadFile(dir / "User.txt") == "alice\nbob\n";
  }));
  korvu.SendLine("alice a.txt");
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.starts_with("2994\n98\n0\n0\nwaiting\n"); }));
  korvu.SendLine("Admin Show UserList");
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2994\n98\n0\n0\nwaiting\nUserList : \n\t\t\t\talice\n\t\t\t\tbob";
  }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

// A console whose reader has paused: the replies wait in the console's
// queue, and no thread waits for them. Lines keep arriving, threads do not
// pile up, and once the reader reads again every line has its answer.
TEST(ConsoleGoneTest, StalledConsoleBoundsTheThreads) {
  StockedDir dir({.paper = "no number"});
  KorvuProcess korvu(dir.path());
  const long threads_before = korvu.StatusField("Threads");
  ASSERT_GT(threads_before, 0);
  const size_t mark = korvu.Mark();
  korvu.PauseOutput();

  // Both commands are taken without a reply of the console's own and
  // answered by their worker after its busy flag is clear.
  constexpr int Pairs = 5000;
  std::string lines;
  for (int i = 0; i < Pairs; ++i) lines += "Admin Reg alice\nAdmin A4 5\n";
  std::thread sender([&] { korvu.Send(lines); });

  // Once the pipe of standard output is full (but for less than the longest
  // reply), the replies wait in the queue.
  long peak = 0;
  auto sample = [&] { peak = std::max(peak, korvu.StatusField("Threads")); };
  EXPECT_TRUE(WaitFor([&] {
    sample();
    return korvu.UnreadOutput() >= 65536 - 1024;
  })) << korvu.UnreadOutput()
      << " bytes unread";
  for (int i = 0; i < 300; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One worker of each kind, and one more of a kind just ending.
  EXPECT_LE(peak, threads_before + RuntimeThreads + 3);

  korvu.ResumeOutput();
  sender.join();
  // Every line answered, by the console or by its worker.
  auto answered = [&](std::string_view done, std::string_view busy) {
    const std::string replies = korvu.OutputSince(mark);
    return Occurrences(replies, done) + Occurrences(replies, busy);
  };
  EXPECT_TRUE(WaitFor([&] {
    return answered("Reject command!\n", "User Manager is accessing now\n") == Pairs &&
           answered("Can't count current paper & ink\n", "Printer is charging now\n") == Pairs;
  })) << answered("Reject command!\n", "User Manager is accessing now\n")
      << " and " << answered("Can't count current paper & ink\n", "Printer is charging now\n");
  EXPECT_TRUE(WaitFor([&] {
    return korvu.StatusField("Threads") <= threads_before + RuntimeThreads;
  })) << korvu.StatusField("Threads")
      << " threads, " << threads_before << " before";
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

// A reader that stays away past what the console's queue holds: the replies
// of the gap are dropped, the others keep their order and bytes, and once
// the reader is back, standard error says how many were dropped, where the
// gap is. Then the console answers as before.
TEST(ConsoleGoneTest, ReaderAwayPastTheQueueIsToldWhatWasDropped) {
  TempDir dir;
  WriteFile(dir / "User.txt", "alice\n");
  KorvuProcess korvu(dir.path());
  const size_t mark = korvu.Mark();
  korvu.PauseOutput();
  constexpr int Replies = 60000;  // 1.5 MB
  std::string lines;
  for (int i = 0; i < Replies; ++i) lines += "Admin\n";
  korvu.Send(lines + "Admin Show UserList\n");
  // The list is shown once every line before it has been answered.
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b.ends_with("\nUserList : \n\t\t\t\talice"); }));
  korvu.ResumeOutput();

  const std::string note = "lines dropped while the console was not read: ";
  ASSERT_TRUE(korvu.WaitForOutput(note, mark));
  ASSERT_TRUE(WaitFor([&] { return korvu.OutputSince(mark).ends_with("\n"); }));
  const std::string said = korvu.OutputSince(mark);
  const size_t gap = said.find(note);
  const int dropped = std::stoi(said.substr(gap + note.size()));
  ASSERT_GT(dropped, 0);
  std::string kept;
  for (int i = dropped; i < Replies; ++i) kept += "Wrong Command. Try again\n\n";
  EXPECT_TRUE(said.substr(0, gap) == kept)
      << gap << " bytes before the note, " << kept.size() << " expected";
  EXPECT_EQ(said.substr(gap), note + std::to_string(dropped) + "\n");
  EXPECT_EQ(korvu.Ask("Admin"), "Wrong Command. Try again\n\n");
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
}

}  // namespace
}  // namespace korvu::test

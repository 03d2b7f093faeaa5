// Print jobs through the real program that take real seconds: a sheet's
// second, a cancel during it, and two jobs back to back (most often started
// in the same second) before the end of input.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

class PrintSlowTest : public ::testing::Test {
 protected:
  std::vector<std::string> Outputs() {
    std::vector<std::string> contents;
    for (const std::string& name : ListDir(dir_ / "Print")) {
      contents.push_back(ReadFile(dir_ / "Print/" + name));
    }
    return contents;
  }

  StockedDir dir_;
};

TEST_F(PrintSlowTest, ElevenLinesTakeOneSecondAndTwoSheets) {
  WriteFile(dir_ / "a.txt", Lines(11, "ab"));
  KorvuProcess korvu(dir_.path());
  const auto start = std::chrono::steady_clock::now();
  korvu.SendLine("alice a.txt");
  // Ten lines printed, the first sheet's second running.
  EXPECT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "2980\n100\n0\n1\nprinting\nalice\n2\n22\n0\n"; }));
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(
      korvu.WaitForBoard([](const std::string& b) { return b == "2978\n98\n0\n0\nwaiting\n"; }));
  EXPECT_EQ(Outputs(), std::vector<std::string>{Lines(10, "ab") + "\n" + "ab\n"});
  EXPECT_EQ(ReadFile(dir_ / "ink.txt"), "2978");
  EXPECT_EQ(ReadFile(dir_ / "paper.txt"), "98");
}

TEST_F(PrintSlowTest, CancelStopsTheJobBeforeItsNextLine) {
  WriteFile(dir_ / "a.txt", Lines(30, "ab"));
  KorvuProcess korvu(dir_.path());
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForBoard(
      [](const std::string& b) { return b == "2980\n100\n0\n1\nprinting\nalice\n3\n60\n0\n"; }));
  EXPECT_EQ(korvu.Ask("cancel"), "Current Print is stopping\n\n");
  // Until the sheet's second is over and the job has left the queue.
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2980\n100\n0\n1\nwating\nalice\n3\n60\n0\nCurrent Printing is canceled.";
  }));
  ASSERT_TRUE(korvu.WaitForOutput("Queue change\n"));
  EXPECT_TRUE(korvu.WaitForBoard([](const std::string& b) {
    return b == "2980\n99\n0\n0\nwaiting\nCurrent Printing is canceled.";
  }));
  EXPECT_EQ(Outputs(), std::vector<std::string>{Lines(10, "ab") + "\n"});
  EXPECT_EQ(ReadFile(dir_ / "paper.txt"), "99");
}

TEST_F(PrintSlowTest, BackToBackJobsKeepTheirOutputsAndTheEndOfInputWaitsForThem) {
  WriteFile(dir_ / "a.txt", "first\n");
  WriteFile(dir_ / "b.txt", "second\n");
  KorvuProcess korvu(dir_.path());
  korvu.SendLine("alice a.txt");
  ASSERT_TRUE(korvu.WaitForOutput(",end - "));
  const std::string first = korvu.Output();
  std::smatch lobby;
  ASSERT_TRUE(std::regex_search(first, lobby, std::regex("data lobby tid - ([0-9]+),end - ")));
  // The first request may still be ending; the dispatcher asks to try again.
  ASSERT_TRUE(WaitFor([&] {
    return korvu.Ask("alice b.txt").find("Please try again later...") == std::string::npos;
  }));
  korvu.CloseInput();
  EXPECT_EQ(korvu.WaitForExit(), 0);
  const std::string transcript = korvu.Output();
  EXPECT_NE(transcript.find("current ti = " + lobby[1].str() + "\n"), std::string::npos)
      << "the second job sees the scheduler's id";
  int shifts = 0;
  for (size_t at = 0; (at = transcript.find("Queue change\n", at)) != std::string::npos; ++at) {
    ++shifts;
  }
  EXPECT_EQ(shifts, 2);
  EXPECT_TRUE(transcript.ends_with("Queue change\n")) << "the exit waits for the last shift";
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"first\n", "second\n"}));
  EXPECT_EQ(ReadFile(dir_ / "DisplayContent.txt"), "2989\n98\n0\n0\nwaiting\n");
}

}  // namespace
}  // namespace korvu::test

// Print requests through the real program, none of which needs a full sheet's
// second: the traces, the output file, the board, refusals and the queue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

class PrintTest : public ::testing::Test {
 protected:
  void Start() { korvu_ = std::make_unique<KorvuProcess>(dir_.path()); }

  // Sends a print request until the dispatcher takes it: the request before
  // it may still be ending. Returns the mark before the request taken.
  size_t Submit(std::string_view line) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const size_t mark = korvu_->Mark();
      const std::string reply = korvu_->Ask(line);
      if (reply.find("Please try again later...\n\n") == std::string::npos) return mark;
    }
    ADD_FAILURE() << "never taken: " << line;
    return korvu_->Mark();
  }

  // What the workers printed since `mark`, without the replies to Ask's
  // marker lines.
  std::string Traces(size_t mark) {
    std::string text = korvu_->OutputSince(mark);
    const std::string marker_reply = "Command is too long (at most 264 characters)\n\n";
    for (size_t at; (at = text.find(marker_reply)) != std::string::npos;) {
      text.erase(at, marker_reply.size());
    }
    return text;
  }

  // The one output file of the print directory.
  std::string Printed() {
    const std::vector<std::string> names = ListDir(dir_ / "Print");
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : ReadFile(dir_ / "Print/" + names[0]);
  }

  StockedDir dir_;
  std::unique_ptr<KorvuProcess> korvu_;
};

TEST_F(PrintTest, RegisteredUsersFilePrints) {
  WriteFile(dir_ / "a.txt", "hello world\n  two\tx\n");
  Start();
  const size_t mark = korvu_->Mark();
  korvu_->SendLine("alice a.txt");
  ASSERT_TRUE(korvu_->WaitForOutput("Queue change\n", mark));
  const std::string trace = korvu_->OutputSince(mark);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(trace, match,
                               std::regex("Preprocess Success\nRP: 1, RI: 15\ncurrent ti = 0\n"
                                          "data lobby start\n\ndata lobby tid - ([0-9]+),end - 1\n"
                                          "Queue change\n")))
      << trace;
  EXPECT_TRUE(PathExists("/proc/" + std::to_string(korvu_->pid()) + "/task/" + match[1].str()))
      << "the scheduler's id is a thread of the process";

  EXPECT_TRUE(
      korvu_->WaitForBoard([](const std::string& b) { return b == "2985\n99\n0\n0\nwaiting\n"; }));
  EXPECT_EQ(Printed(), "hello world\n  two\tx\n");
  EXPECT_EQ(ReadFile(dir_ / "ink.txt"), "2985");
  EXPECT_EQ(ReadFile(dir_ / "paper.txt"), "99");
  EXPECT_EQ(ReadFile(dir_ / "ProcessExchange.txt"), "a.txt\n");
  const std::vector<std::string> names = ListDir(dir_ / "Print");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("20[0-9]{12}\\.txt"))) << names[0];
}

TEST_F(PrintTest, FileNameWithBlanksPrints) {
  WriteFile(dir_ / "my  report.txt", "a b\n");
  Start();
  korvu_->SendLine("alice my  report.txt");
  ASSERT_TRUE(korvu_->WaitForOutput("Queue change\n"));
  EXPECT_EQ(Printed(), "a b\n");
  EXPECT_EQ(ReadFile(dir_ / "ProcessExchange.txt"), "my  report.txt\n");
}

TEST_F(PrintTest, FiveJobsQueueTheSixthIsRefusedAndAStuckHandOverIsRetried) {
  // While the exchange file cannot be written, no job is handed over.
  ASSERT_EQ(mkdir((dir_ / "ProcessExchange.txt").c_str(), 0755), 0);
  WriteFile(dir_ / "a.txt", "ab\n");
  Start();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(korvu_->WaitForOutput("current ti = ", Submit("alice a.txt"))) << "job " << i;
  }
  const std::string queued = "3000\n100\n0\n5\nwaiting\n" + std::string("alice\n1\n2\n0\n") +
                             "alice\n1\n2\n0\n" + "alice\n1\n2\n0\n" + "alice\n1\n2\n0\n" +
                             "alice\n1\n2\n0\n";

  size_t mark = Submit("alice a.txt");
  ASSERT_TRUE(korvu_->WaitForOutput("Print Queue is full\n\n", mark));
  EXPECT_EQ(Traces(mark), "Preprocess Success\nRP: 1, RI: 2\nPrint Queue is full\n\n");
  EXPECT_TRUE(korvu_->WaitForBoard([&](const std::string& b) {
    return b == queued + "Print Queue is full\n  Reject command!";
  }));

  // Short of paper as well: the supplies are the reason, and the console
  // hears nothing of it.
  WriteFile(dir_ / "paper.txt", "5");
  mark = Submit("alice a.txt");
  EXPECT_TRUE(korvu_->WaitForBoard(
      [&](const std::string& b) { return b == queued + "paper low\n  Reject command!"; }));
  EXPECT_EQ(Traces(mark), "Preprocess Success\nRP: 1, RI: 2\n");

  ASSERT_EQ(rmdir((dir_ / "ProcessExchange.txt").c_str()), 0);
  EXPECT_TRUE(korvu_->WaitForOutput("Queue change\n", mark));
  EXPECT_EQ(ReadFile(dir_ / "ProcessExchange.txt"), "a.txt\n");
}

// A cancel while nothing prints is shown all the same, and stays shown until
// the next change of state; the job admitted after it prints as usual.
TEST_F(PrintTest, CancelWhileIdleIsShownAndLeavesTheNextJobAlone) {
  WriteFile(dir_ / "a.txt", "abc\n");
  Start();
  EXPECT_EQ(korvu_->Ask("cancel"), "Current Print is stopping\n\n");
  const std::string cancelled = "3000\n100\n0\n0\nwating\nCurrent Printing is canceled.";
  EXPECT_TRUE(korvu_->WaitForBoard([&](const std::string& b) { return b == cancelled; }));
  // A user listing changes the message, not the state.
  korvu_->SendLine("Admin Show UserList");
  EXPECT_TRUE(korvu_->WaitForBoard([](const std::string& b) {
    return b == "3000\n100\n0\n0\nwating\nUserList : \n\t\t\t\talice";
  }));
  korvu_->SendLine("alice a.txt");
  ASSERT_TRUE(korvu_->WaitForOutput("Queue change\n"));
  EXPECT_TRUE(korvu_->WaitForBoard([](const std::string& b) {
    return b == "2997\n99\n0\n0\nwaiting\nUserList : \n\t\t\t\talice";
  }));
  EXPECT_EQ(Printed(), "abc\n");
}

TEST_F(PrintTest, SourceRemovedAfterAdmission) {
  // The hand-over waits while the exchange file is a directory; the source
  // goes in the meantime.
  ASSERT_EQ(mkdir((dir_ / "ProcessExchange.txt").c_str(), 0755), 0);
  WriteFile(dir_ / "gone.txt", "abc\n");
  Start();
  korvu_->SendLine("alice gone.txt");
  ASSERT_TRUE(korvu_->WaitForOutput("current ti = "));
  ASSERT_EQ(unlink((dir_ / "gone.txt").c_str()), 0);
  ASSERT_EQ(rmdir((dir_ / "ProcessExchange.txt").c_str()), 0);
  ASSERT_TRUE(korvu_->WaitForOutput("Queue change\n"));
  EXPECT_TRUE(korvu_->WaitForBoard([](const std::string& b) {
    return b == "3000\n100\n0\n0\nwaiting\ngone.txt is not exist.";
  }));
  EXPECT_EQ(Printed(), "");
}

}  // namespace
}  // namespace korvu::test

// The console's output queue over a real pipe: a text goes out at once while
// nothing waits before it, texts keep their order and bytes through writes
// the pipe takes in part, a reader that stays away past
// the bound loses the texts of the gap and is told how many where the gap
// is, and a console without a reader drops everything. No write waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/console.h"

namespace korvu {
namespace {

// A pipe that holds one page, so that a few texts fill it.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    EXPECT_GT(fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
    EXPECT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  }
  ~Pipe() {
    CloseReader();
    close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int writer() const { return fds_[1]; }
  void CloseReader() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  // Everything in the pipe now.
  std::string Read() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Drains `output` into `pipe` and reads it until nothing is left.
std::string ReadAll(ConsoleOutput& output, Pipe& pipe) {
  std::string all;
  do {
    output.Drain();
    all += pipe.Read();
  } while (!output.Drained());
  return all;
}

TEST(ConsoleOutputTest, TextsKeepOrderAndBytesThroughPartialWrites) {
  Pipe pipe;
  ConsoleOutput output(pipe.writer(), pipe.writer());
  // The pipe's own description stays blocking for whoever shares it.
  EXPECT_EQ(fcntl(pipe.writer(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(output.PollFd(), -1);

  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string text = "Queue change " + std::to_string(i) + std::string(i % 37, '.') + "\n";
    output.Add(text);
    expected += text;
  }
  ASSERT_GT(expected.size(), 3 * 4096u);
  // The first texts went out at once until the pipe was full; the first
  // drain returns with the rest still queued, and a text added now, while
  // the writer holds part of one, goes behind it.
  output.Drain();
  EXPECT_FALSE(output.Drained());
  EXPECT_GE(output.PollFd(), 0);
  output.Add("last\n");
  expected += "last\n";
  EXPECT_EQ(ReadAll(output, pipe), expected);
  EXPECT_EQ(output.PollFd(), -1);
}

TEST(ConsoleOutputTest, GapPastTheBoundIsCountedWhereItIs) {
  Pipe pipe;
  ConsoleOutput output(pipe.writer(), pipe.writer(), 100);
  // A reader that has stopped: the pipe is full, so texts queue.
  const std::string filler(4096, '-');
  ASSERT_EQ(write(pipe.writer(), filler.data(), filler.size()), 4096);
  output.Add(std::string(60, 'a'));
  output.Add(std::string(41, 'b'));  // 101 bytes: past the bound
  output.Add("c");                   // would fit, but the gap goes on
  output.Add("d");
  EXPECT_EQ(ReadAll(output, pipe),
            filler + std::string(60, 'a') + "lines dropped while the console was not read: 3\n");
  // Drained, the queue takes texts again, and says nothing more.
  output.Add("e\n");
  EXPECT_EQ(ReadAll(output, pipe), "e\n");
}

TEST(ConsoleOutputTest, ConsoleWithoutReaderDropsEverything) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ConsoleOutput output(pipe.writer(), pipe.writer(), 100);
  output.Add("Queue change\n");
  pipe.CloseReader();
  output.Drain();
  EXPECT_TRUE(output.Drained());
  for (int i = 0; i < 10; ++i) output.Add(std::string(60, 'x'));
  EXPECT_TRUE(output.Drained());
  EXPECT_EQ(output.PollFd(), -1);
}

}  // namespace
}  // namespace korvu

// The reading rule (pieces of at most 254 bytes, ink in the first 30 columns)
// and the measurement of a print request.
#include "rules/measure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "print/print.h"
#include "reading/measure_file.h"
#include "state/state.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::Lines;
using test::ScopedWorkdir;
using test::WriteFile;

struct Measured {
  int lines;
  int ink;
};

// The server's one pass, checked against the two passes it stands for:
// CountPaper, then CountInk of that many lines on a second opening.
Measured Measure(const std::string& name) {
  File first = OpenSubmittedFile(name);
  const int lines = CountPaper(first.get());
  first.reset();
  const int ink = CountInk(OpenSubmittedFile(name), lines);
  const Measurement once = MeasureFile(OpenSubmittedFile(name).get());
  EXPECT_EQ(once.lines, lines) << name;
  EXPECT_EQ(once.ink, ink) << name;
  EXPECT_EQ(once.read_error, 0) << name;
  return {lines, ink};
}

// Counts of `name` on every counting path this processor has, by one thread
// and by two where the file allows it, which must all agree; returns the
// portable path's by one thread.
PieceTally TallyOnEveryPath(const std::string& name, Tallied what, long long limit, size_t block) {
  PieceTally portable;
  bool first = true;
  for (const CountingPath path : CountingPaths()) {
    for (const Threads threads : {Threads::One, Threads::Two}) {
      File file = OpenSubmittedFile(name);
      const PieceTally tally = TallyPieces(file.get(), what, limit, block, path, threads);
      if (first) portable = tally;
      first = false;
      const auto where = ::testing::Message() << "path " << static_cast<int>(path)
                                              << (threads == Threads::Two ? ", two threads" : "");
      EXPECT_EQ(tally.pieces, portable.pieces) << where;
      EXPECT_EQ(tally.ink, portable.ink) << where;
    }
  }
  return portable;
}

TEST(MeasureTest, ReadingRule) {
  using std::string;
  struct Case {
    const char* name;
    string file;
    int lines, pages, ink;
  };
  const Case cases[] = {
      {"empty file", "", 0, 0, 0},
      {"one empty line", "\n", 1, 1, 0},
      {"253 bytes + LF", string(253, 'x') + "\n", 1, 1, 30},
      {"254 bytes + LF: the LF is a read of its own", string(254, 'x') + "\n", 2, 1, 30},
      {"300 bytes + LF: bytes 0-29 and 254-283", string(300, 'x') + "\n", 2, 1, 60},
      {"508 bytes + LF: three reads", string(508, 'x') + "\n", 3, 1, 60},
      {"40 characters", string(40, 'x') + "\n", 1, 1, 30},
      {"tab, letter, space, letter, CRLF", "\ta b\r\n", 1, 1, 3},
      {"spaces use no ink", "a b c   d\n", 1, 1, 4},
      {"NUL at 5 ends the scan", string("abcde\0fgh\n", 10), 1, 1, 5},
      {"CR in the middle ends the scan", "ab\rcd\n", 1, 1, 2},
      {"every byte of a multi-byte character", "h\xc3\xa9llo \xe2\x82\xac\n", 1, 1, 9},
      {"control bytes count", "\x01\x7f\n", 1, 1, 2},
      {"no final line feed", "ab\ncd", 2, 1, 4},
      {"252 bytes + CRLF", string(252, 'x') + "\r\n", 1, 1, 30},
      {"253 bytes + CRLF: LF read alone", string(253, 'x') + "\r\n", 2, 1, 30},
      {"10 lines -> 1 sheet", Lines(10, "ab c"), 10, 1, 30},
      {"11 lines -> 2 sheets", Lines(11, "ab c"), 11, 2, 33},
      {"20 lines -> 2 sheets", Lines(20, "ab c"), 20, 2, 60},
      {"25 lines -> 3 sheets", Lines(25, "ab c"), 25, 3, 75},
  };
  for (const Case& c : cases) {
    ScopedWorkdir dir;
    WriteFile("job.txt", c.file);
    SCOPED_TRACE(c.name);
    const Measured m = Measure("job.txt");
    EXPECT_EQ(m.lines, c.lines);
    EXPECT_EQ(PagesFor(m.lines), c.pages);
    EXPECT_EQ(m.ink, c.ink);
    EXPECT_EQ(TallyOnEveryPath("job.txt", Tallied::PiecesAndInk, LLONG_MAX, 64).ink, c.ink);
  }
}

TEST(MeasureTest, CrlfMeasuresAsLf) {
  ScopedWorkdir dir;
  WriteFile("lf.txt", "first line\n  second\n\nlast\n");
  WriteFile("crlf.txt", "first line\r\n  second\r\n\r\nlast\r\n");
  const Measured lf = Measure("lf.txt");
  const Measured crlf = Measure("crlf.txt");
  EXPECT_EQ(lf.lines, crlf.lines);
  EXPECT_EQ(lf.ink, crlf.ink);
}

TEST(MeasureTest, NoFileMeasuresNothing) {
  EXPECT_EQ(CountPaper(nullptr), 0);
  EXPECT_EQ(CountInk(nullptr, 5), 0);
  EXPECT_EQ(MeasureFile(nullptr).lines, 0);
  EXPECT_EQ(MeasureFile(nullptr).ink, 0);
}

// A stream that gives `text` and then fails, as a file on a bad disk does:
// the reads after the text return an I/O error.
struct FailingStream {
  std::string text;
  size_t at = 0;
};

ssize_t ReadThenFail(void* cookie, char* buffer, size_t size) {
  auto& stream = *static_cast<FailingStream*>(cookie);
  if (stream.at == stream.text.size()) {
    errno = EIO;
    return -1;
  }
  const size_t n = std::min(size, stream.text.size() - stream.at);
  std::memcpy(buffer, stream.text.data() + stream.at, n);
  stream.at += n;
  return static_cast<ssize_t>(n);
}

File OpenFailing(FailingStream& stream) {
  const cookie_io_functions_t io = {ReadThenFail, nullptr, nullptr, nullptr};
  return File(fopencookie(&stream, "r", io));
}

// A read that fails is no end of the file: the measurement says so, with the
// counts of what was read before, on every path, however far into the file.
TEST(MeasureTest, AFailedReadIsToldFromTheEnd) {
  struct Case {
    const char* name;
    std::string before;
    int lines, ink;
  } cases[] = {
      {"at once", "", 0, 0},
      {"after two lines", "ab\nc d\n", 2, 4},
      {"after blocks", Lines(20000, "abcd"), 20000, 80000},
  };
  for (const Case& c : cases) {
    FailingStream stream{c.before};
    const Measurement measured = MeasureFile(OpenFailing(stream).get());
    EXPECT_EQ(measured.read_error, EIO) << c.name;
    EXPECT_EQ(measured.lines, c.lines) << c.name;
    EXPECT_EQ(measured.ink, c.ink) << c.name;
    for (const CountingPath path : CountingPaths()) {
      FailingStream again{c.before};
      const PieceTally tally =
          TallyPieces(OpenFailing(again).get(), Tallied::Pieces, LLONG_MAX, 256, path);
      EXPECT_EQ(tally.error, EIO) << c.name << ", path " << static_cast<int>(path);
      EXPECT_EQ(tally.pieces, c.lines) << c.name << ", path " << static_cast<int>(path);
    }
  }
}

TEST(MeasureTest, FewerLinesAtTheSecondReadingAddNothing) {
  ScopedWorkdir dir;
  WriteFile("job.txt", "abc\n");
  EXPECT_EQ(CountInk(OpenSubmittedFile("job.txt"), 3), 3);
}

// The pieces as a read of at most 254 bytes, ending after a line feed, takes
// them one call at a time.
std::vector<std::string> ReferencePieces(const std::string& path) {
  std::vector<std::string> pieces;
  std::FILE* file = std::fopen(path.c_str(), "r");
  for (;;) {
    std::string piece;
    int c;
    while (piece.size() < 254 && (c = std::getc(file)) != EOF) {
      piece += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (piece.empty()) break;
    pieces.push_back(piece);
  }
  std::fclose(file);
  return pieces;
}

// Lines of every length around the read limit and the block size, with the
// bytes that end a scan, so that pieces straddle block boundaries.
std::string MixedText() {
  std::mt19937 random(20261222);
  const std::string alphabet = std::string("ab \t\r\xc3\xa9", 7) + std::string(1, '\0');
  std::uniform_int_distribution<int> length(0, 700);
  std::uniform_int_distribution<size_t> byte(0, alphabet.size() - 1);
  std::string text;
  for (int line = 0; line < 400; ++line) {
    const int n = line % 7 == 0 ? 250 + line % 10 : length(random);
    for (int i = 0; i < n; ++i) text += alphabet[byte(random)];
    text += '\n';
  }
  text += "no line feed at the end";
  return text;
}

// Bytes of every kind with a line feed now and then, so that most lines are
// cut at every ReadLimit bytes, and runs of the bytes that end a scan.
std::string BinaryBytes() {
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> feed(0, 400);
  std::string bytes;
  for (int i = 0; i < 60000; ++i) {
    const int b = byte(random);
    bytes += feed(random) == 0 ? '\n' : b < 40 ? ' ' : b < 60 ? '\r' : b < 80 ? '\0' : char(b);
  }
  return bytes;
}

int ReferenceInk(const std::string& piece) {
  int ink = 0;
  for (size_t i = 0; i < piece.size() && i < 30; ++i) {
    if (piece[i] == '\r' || piece[i] == '\n' || piece[i] == '\0') break;
    if (piece[i] != ' ') ++ink;
  }
  return ink;
}

TEST(PieceReaderTest, BlocksCutTheSamePiecesAsOneReadAtATime) {
  for (const auto& [file_name, text] :
       {std::pair{"mixed.txt", MixedText()}, std::pair{"binary.bin", BinaryBytes()}}) {
    ScopedWorkdir dir;
    WriteFile(file_name, text);
    const std::vector<std::string> expected = ReferencePieces(file_name);
    const long long half = static_cast<long long>(expected.size() / 2);
    long long ink = 0, half_ink = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ink += ReferenceInk(expected[i]);
      if (static_cast<long long>(i) < half) half_ink += ReferenceInk(expected[i]);
    }

    for (size_t block : {size_t{254}, size_t{255}, size_t{300}, size_t{4096},
                         PieceReader::DefaultBlock, MeasureBlock}) {
      SCOPED_TRACE(std::string(file_name) + ", block of " + std::to_string(block));
      File file = OpenSubmittedFile(file_name);
      PieceReader reader(file.get(), block);
      std::vector<std::string> pieces;
      for (std::string_view piece; reader.Next(piece);) pieces.emplace_back(piece);
      ASSERT_EQ(pieces.size(), expected.size());
      for (size_t i = 0; i < pieces.size(); ++i) ASSERT_EQ(pieces[i], expected[i]) << "piece " << i;

      EXPECT_EQ(TallyOnEveryPath(file_name, Tallied::Pieces, LLONG_MAX, block).pieces,
                static_cast<long long>(expected.size()));
      const PieceTally all = TallyOnEveryPath(file_name, Tallied::PiecesAndInk, LLONG_MAX, block);
      EXPECT_EQ(all.pieces, static_cast<long long>(expected.size()));
      EXPECT_EQ(all.ink, ink);
      const PieceTally first_half = TallyOnEveryPath(file_name, Tallied::PiecesAndInk, half, block);
      EXPECT_EQ(first_half.pieces, half);
      EXPECT_EQ(first_half.ink, half_ink);
    }
    const Measured m = Measure(file_name);
    EXPECT_EQ(m.lines, static_cast<int>(expected.size()));
    EXPECT_EQ(m.ink, ink);
  }
}

// Two threads split the file just after the first line feed from the middle
// of what is left to count; from every position of a file of long and short
// lines, cut and binary, the middle falls in a different place of a piece.
TEST(PieceReaderTest, TwoThreadsCountWhatOneCountsFromAnyPosition) {
  ScopedWorkdir dir;
  const std::string text = MixedText() + BinaryBytes();
  WriteFile("job.txt", text);
  const CountingPath fastest = CountingPaths().back();
  for (long position = 0; position < static_cast<long>(text.size()); position += 331) {
    PieceTally tallies[2];
    for (const Threads threads : {Threads::One, Threads::Two}) {
      File file = OpenSubmittedFile("job.txt");
      ASSERT_EQ(std::fseek(file.get(), position, SEEK_SET), 0);
      tallies[threads == Threads::Two] =
          TallyPieces(file.get(), Tallied::PiecesAndInk, LLONG_MAX, MeasureBlock, fastest, threads);
    }
    ASSERT_EQ(tallies[1].pieces, tallies[0].pieces) << "from byte " << position;
    ASSERT_EQ(tallies[1].ink, tallies[0].ink) << "from byte " << position;
  }
}

// Counting stops at any number of pieces, wherever that falls in a chunk.
TEST(PieceReaderTest, TallyStopsAtEveryLimit) {
  ScopedWorkdir dir;
  std::string text = std::string(300, 'x') + "\n";  // a cut line across the first chunks
  for (int i = 0; i < 40; ++i) text += std::string(static_cast<size_t>(i % 9), 'a') + " b\n";
  WriteFile("job.txt", text);
  const std::vector<std::string> expected = ReferencePieces("job.txt");
  long long ink = 0;
  for (size_t limit = 0; limit <= expected.size() + 2; ++limit) {
    const PieceTally tally =
        TallyOnEveryPath("job.txt", Tallied::PiecesAndInk, static_cast<long long>(limit), 64);
    EXPECT_EQ(tally.pieces, static_cast<long long>(std::min(limit, expected.size()))) << limit;
    EXPECT_EQ(tally.ink, ink) << limit;
    if (limit < expected.size()) ink += ReferenceInk(expected[limit]);
  }
}

// PreProcess on a request: its trace and the job it queues. The scheduler
// counts as started (tid is set), so no thread outlives the test.
class PreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("paper.txt", "100");
    WriteFile("ink.txt", "3000");
    tid.store(7);
  }

  std::string Run(const char* user, const char* file) {
    auto args = std::make_unique<CommandArgs>();
    std::snprintf(args->word[0], WordSize, "%s", user);
    std::snprintf(args->word[1], WordSize, "%s", file);
    status.preprocessBusy.store(1);
    ::testing::internal::CaptureStdout();
    PreProcess(std::move(args));
    return ::testing::internal::GetCapturedStdout();
  }

  ScopedWorkdir dir_;
};

TEST_F(PreProcessTest, TracesAndQueuesTheMeasuredJob) {
  WriteFile("my report.txt", Lines(11, "ab c"));
  EXPECT_EQ(Run("alice", "my report.txt"), "Preprocess Success\nRP: 2, RI: 33\ncurrent ti = 7\n");
  EXPECT_EQ(status.preprocessBusy.load(), 0);
  MutexLock guard(lock);
  ASSERT_EQ(end, 1);
  EXPECT_EQ(Queue[0].user, "alice");
  EXPECT_EQ(Queue[0].fileName, "my report.txt");
  EXPECT_EQ(Queue[0].pages, 2);
  EXPECT_EQ(Queue[0].ink, 33);
}

TEST_F(PreProcessTest, OnlyRegularFilesOfTheDirectoryAreRead) {
  WriteFile("report.txt", "abc\n");
  ASSERT_EQ(symlink("report.txt", "link.txt"), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFile("sub/report.txt", "abc\n");
  for (const char* name : {"link.txt", "fifo", "sub/report.txt", "missing.txt"}) {
    EXPECT_EQ(Run("alice", name), "Preprocess Success\nRP: 0, RI: 0\ncurrent ti = 7\n") << name;
  }
}

}  // namespace
}  // namespace korvu

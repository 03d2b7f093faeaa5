// The reading rule (pieces of at most 254 bytes, ink in the first 30 columns)
// and the measurement of a print request.
#include "print/measure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "print/print.h"
#include "state/files.h"
#include "state/state.h"
#include "support/workdir.h"

namespace korvu {
namespace {

using test::Lines;
using test::ScopedWorkdir;
using test::WriteFile;

Measurement Measure(const std::string& name) {
  return MeasureFile([&] { return OpenSubmittedFile(name); });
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
    const Measurement m = Measure("job.txt");
    EXPECT_EQ(m.lines, c.lines) << c.name;
    EXPECT_EQ(m.pages, c.pages) << c.name;
    EXPECT_EQ(m.ink, c.ink) << c.name;
  }
}

TEST(MeasureTest, CrlfMeasuresAsLf) {
  ScopedWorkdir dir;
  WriteFile("lf.txt", "first line\n  second\n\nlast\n");
  WriteFile("crlf.txt", "first line\r\n  second\r\n\r\nlast\r\n");
  const Measurement lf = Measure("lf.txt");
  const Measurement crlf = Measure("crlf.txt");
  EXPECT_EQ(lf.lines, crlf.lines);
  EXPECT_EQ(lf.ink, crlf.ink);
}

TEST(MeasureTest, NoFileMeasuresNothing) {
  EXPECT_EQ(CountPaper(nullptr), 0);
  EXPECT_EQ(CountInk(nullptr, 5), 0);
  const Measurement none = MeasureFile([] { return File(); });
  EXPECT_EQ(none.lines + none.pages + none.ink, 0);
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

int ReferenceInk(const std::string& piece) {
  int ink = 0;
  for (size_t i = 0; i < piece.size() && i < 30; ++i) {
    if (piece[i] == '\r' || piece[i] == '\n' || piece[i] == '\0') break;
    if (piece[i] != ' ') ++ink;
  }
  return ink;
}

TEST(PieceReaderTest, BlocksCutTheSamePiecesAsOneReadAtATime) {
  ScopedWorkdir dir;
  WriteFile("mixed.txt", MixedText());
  const std::vector<std::string> expected = ReferencePieces("mixed.txt");
  const long long half = static_cast<long long>(expected.size() / 2);
  long long ink = 0, half_ink = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ink += ReferenceInk(expected[i]);
    if (static_cast<long long>(i) < half) half_ink += ReferenceInk(expected[i]);
  }

  for (size_t block :
       {size_t{254}, size_t{255}, size_t{300}, size_t{4096}, PieceReader::DefaultBlock}) {
    File file = OpenSubmittedFile("mixed.txt");
    PieceReader reader(file.get(), block);
    std::vector<std::string> pieces;
    for (std::string_view piece; reader.Next(piece);) pieces.emplace_back(piece);
    ASSERT_EQ(pieces.size(), expected.size()) << "block of " << block;
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_EQ(pieces[i], expected[i]) << "block of " << block << ", piece " << i;
    }

    file = OpenSubmittedFile("mixed.txt");
    EXPECT_EQ(TallyPieces(file.get(), Tallied::Pieces, LLONG_MAX, block).pieces,
              static_cast<long long>(expected.size()))
        << "block of " << block;
    file = OpenSubmittedFile("mixed.txt");
    const PieceTally all = TallyPieces(file.get(), Tallied::PiecesAndInk, LLONG_MAX, block);
    EXPECT_EQ(all.pieces, static_cast<long long>(expected.size())) << "block of " << block;
    EXPECT_EQ(all.ink, ink) << "block of " << block;
    file = OpenSubmittedFile("mixed.txt");
    const PieceTally first_half = TallyPieces(file.get(), Tallied::PiecesAndInk, half, block);
    EXPECT_EQ(first_half.pieces, half) << "block of " << block;
    EXPECT_EQ(first_half.ink, half_ink) << "block of " << block;
  }
  const Measurement m = Measure("mixed.txt");
  EXPECT_EQ(m.lines, static_cast<int>(expected.size()));
  EXPECT_EQ(m.ink, ink);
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

// The readers of submitted files: the print engine's cutter into pieces and
// the measurement's counter, which apply the reading rule of rules/measure.h
// to open files. The server's request, its print engine and the companion
// programs read files through them, so that all take the same counts.
#pragma once

#include <climits>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "rules/measure.h"

namespace korvu {

// Cuts a file into pieces, one at a time, for the print engine. Reads blocks
// and cuts them in memory rather than making a read call per piece. Owns no
// file; reads from the file's current position.
class PieceReader {
 public:
  // Small, because printing needs no speed: ten lines a second.
  static constexpr size_t DefaultBlock = size_t{16} << 10;

  // `file` may be null: then there are no pieces. `block` is at least
  // ReadLimit bytes.
  explicit PieceReader(std::FILE* file, size_t block = DefaultBlock);

  // The next piece, valid until the next call; false at the end of the file
  // (or at a read error, which ends it the same way).
  bool Next(std::string_view& piece);

  // True when Next() has no piece left to give: reads ahead when every byte
  // read so far has been given out, which ends the piece from the last
  // Next() as the next call would.
  bool AtEnd();

 private:
  // Moves the unread rest to the front and reads more after it; marks the
  // end of the file when nothing more comes.
  void Fill();

  std::FILE* file_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  bool at_end_ = false;
};

// Counts of the pieces of a file, for the measurement.
struct PieceTally {
  long long pieces = 0;
  long long ink = 0;  // when counted
  int error = 0;      // the errno of a read that failed, 0 when none did: the
                      // counts are then of the bytes read before it
};
enum class Tallied { Pieces, PiecesAndInk };

// The ways of counting a block: in plain integer arithmetic, which runs
// anywhere, and with the AVX2 instructions of x86-64 where the processor has
// them, which with two threads count a large file in about the time it takes
// to read it. Both give the same counts.
enum class CountingPath { Portable, Avx2 };

// The paths this processor can run, the portable one first and the fastest
// last. The measurement uses the fastest.
std::vector<CountingPath> CountingPaths();

// The block a measurement reads at a time: large enough that a read call
// costs little beside the counting, small enough to stay in the processor's
// cache and to keep the server's memory small.
constexpr size_t MeasureBlock = size_t{64} << 10;

// How many threads count a measured file. Counting a large file's lines and
// ink takes about as long as `wc -l` takes to read it, so a regular file of
// SplitFrom bytes or more, whose count no limit can cut short, is counted in
// two halves at once: the second begins just after the first line feed from
// the middle on, where a piece begins afresh, so the halves' counts add up to
// the whole file's. Smaller files, streams that are no regular file (a memory
// file), a limit within the file, and a process with no thread to spare are
// counted by the calling thread alone.
enum class Threads { BySize, One, Two };
constexpr long long SplitFrom = 4LL << 20;
// How far from the middle the line feed that splits the file may lie; a
// file without one there is counted by one thread.
constexpr size_t SplitSearch = size_t{1} << 20;

// Counts the pieces of `file` from its current position, to its end or to
// the first `limit` of them, and their ink when asked, in one read of the
// file. Nothing for no file. The same pieces as PieceReader's, found a
// 64-byte chunk at a time from masks of its line feeds, ends and spaces,
// because a large file must measure in about the time it takes to read it.
// The file's bytes are read straight into a block and counted there.
PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit = LLONG_MAX,
                       size_t block = MeasureBlock);
// The same with a chosen path, which must be one of CountingPaths(), and
// chosen threads (Two where the file allows it). Where the file is left
// afterwards is unspecified.
PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit, size_t block,
                       CountingPath path, Threads threads = Threads::BySize);

// What the measurement of a print request finds.
struct Measurement {
  int lines = 0;  // pieces, CountPaper's: at most INT_MAX
  int pages = 0;  // sheets, PagesFor(lines)
  int ink = 0;    // units, CountInk's for those lines: at most INT_MAX
  // The errno of a read that failed, 0 when none did. The counts are then
  // of what was read before it, as the server takes them; a companion that
  // tells what a file costs must not pass them off as the file's.
  int read_error = 0;
};

// Measures a print request in one read of `file` from its current position:
// the same counts as CountPaper, then CountInk of that many lines on a second
// opening of the file would give. Zero for no file. Does not close the file.
// The server's request and the companion programs measure through it.
Measurement MeasureFile(std::FILE* file);

// The number of pieces from the current position of `file` to its end; 0 for
// no file. Does not close the file.
int CountPaper(std::FILE* file);

// The ink of the first `lines` pieces of `file`; pieces missing at the end
// add nothing. Closes the file.
int CountInk(File file, int lines);

}  // namespace korvu

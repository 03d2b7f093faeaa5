// The reading rule of submitted files, shared by the measurement and the
// print engine so that a job's measured pages and ink are exactly what
// printing it uses.
//
// A file is read in pieces: one piece is at most ReadLimit (254) bytes and
// ends after the first line feed, which belongs to it. Every piece counts as
// one line, so a source line of 254 bytes or more before its line feed is
// several lines. Bytes are taken as they are: a carriage return is an
// ordinary byte of the piece. A piece prints, and uses ink, only in its first
// PrintWidth (30) columns, up to its end: its first carriage return, line
// feed or NUL, or the end of the piece. Every printed byte but the space is
// one unit of ink.
#pragma once

#include <climits>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "state/files.h"

namespace korvu {

// Cuts a file into pieces, one at a time, for the print engine. Reads large
// blocks and cuts them in memory rather than making a read call per piece.
// Owns no file; reads from the file's current position.
class PieceReader {
 public:
  static constexpr size_t DefaultBlock = size_t{1} << 20;

  // `file` may be null: then there are no pieces. `block` is at least
  // ReadLimit bytes.
  explicit PieceReader(std::FILE* file, size_t block = DefaultBlock);

  // The next piece, valid until the next call; false at the end of the file
  // (or at a read error, which ends it the same way).
  bool Next(std::string_view& piece);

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

// The part of `piece` that prints: its bytes before its end within the
// first PrintWidth columns.
std::string_view PrintedPart(std::string_view piece);

// The ink units of a printed part: its bytes other than the space.
int InkOf(std::string_view printed);

// Sheets for `lines` lines: one per LinesPerSheet, and one for the rest.
int PagesFor(int lines);

// Counts of the pieces of a file, for the measurement.
struct PieceTally {
  long long pieces = 0;
  long long ink = 0;  // when counted
};
enum class Tallied { Pieces, PiecesAndInk };

// Counts the pieces of `file` from its current position, to its end or to
// the first `limit` of them, and their ink when asked. Nothing for no file.
// The same pieces as PieceReader's, found faster: it looks for line feeds a
// block at a time and cuts a long line at every ReadLimit bytes, because a
// large file must measure in about the time it takes to read it.
PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit = LLONG_MAX,
                       size_t block = PieceReader::DefaultBlock);

// The number of pieces from the current position of `file` to its end; 0 for
// no file. Does not close the file.
int CountPaper(std::FILE* file);

// The ink of the first `lines` pieces of `file`; pieces missing at the end
// add nothing. Closes the file.
int CountInk(File file, int lines);

// What the measurement of a print request finds.
struct Measurement {
  int lines = 0;  // pieces, at most INT_MAX
  int pages = 0;  // sheets
  int ink = 0;    // units, at most INT_MAX
};

// Measures a file as the server measures a print request: counts its pieces
// through one opening, closes it, then counts the ink of that many pieces
// through a second. `open` opens the file afresh at each call; a null opening
// counts as an empty file.
Measurement MeasureFile(const std::function<File()>& open);

// The seconds the print engine takes for `lines` lines: it pauses a second
// after each full sheet, and the last sheet, when short of full, goes out
// without a pause.
int PrintSeconds(int lines);

}  // namespace korvu

// The measurement of a submitted file of any bytes, against a small reference
// of the reading rule written out here byte by byte: a read takes at most 254
// bytes and ends after its first line feed; a read uses one unit of ink for
// each byte but the space among its first 30 bytes before a carriage return,
// line feed or NUL. The line count, the ink, every piece the print engine
// reads (in blocks of any size) and what it prints must agree with it, on
// every counting path the processor has. The file is a memory file, so that
// the measurement runs through the server's reading code without a disk.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "print/engine.h"
#include "reading/measure_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct ReferencePiece {
  std::string_view bytes;
  size_t printed = 0;  // the engine writes the first `printed` bytes, then a
                       // line feed when they are fewer than 30
  int ink = 0;
};

// Not instrumented for coverage: the reference is what the code under test is
// checked against, and the fuzzer needs no guidance through it.
__attribute__((no_sanitize("coverage"))) std::vector<ReferencePiece> ReferencePieces(
    std::string_view data) {
  std::vector<ReferencePiece> pieces;
  size_t at = 0;
  while (at < data.size()) {
    size_t length = 0;
    while (at + length < data.size() && length < 254) {
      ++length;
      if (data[at + length - 1] == '\n') break;
    }
    ReferencePiece piece;
    piece.bytes = data.substr(at, length);
    size_t column = 0;
    for (; column < 30 && column < length; ++column) {
      const char c = piece.bytes[column];
      if (c == '\r' || c == '\n' || c == '\0') break;
      if (c != ' ') ++piece.ink;
    }
    piece.printed = column;
    pieces.push_back(piece);
    at += length;
  }
  return pieces;
}

korvu::File Open(const uint8_t* data, size_t size) {
  return korvu::File(fmemopen(const_cast<uint8_t*>(data), size, "r"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<ReferencePiece> reference = ReferencePieces(bytes);
  const int lines = static_cast<int>(reference.size());
  int ink = 0;
  for (const ReferencePiece& piece : reference) ink += piece.ink;

  // One memory file, read from its start again for each count.
  const korvu::File file = Open(data, size);
  Check(file != nullptr);
  const auto from_start = [&file] {
    std::rewind(file.get());
    return file.get();
  };

  // The server's one pass.
  const korvu::Measurement measured = korvu::MeasureFile(from_start());
  Check(measured.lines == lines);
  Check(measured.ink == ink);

  // Every path, in blocks of a size taken from the input, to the end and to
  // a limit within the file.
  const int some = lines / 2;
  long long some_ink = 0;
  for (int i = 0; i < some; ++i) some_ink += reference[static_cast<size_t>(i)].ink;
  const size_t tally_block = 64 + data[size - 1] % 512;
  for (const korvu::CountingPath path : korvu::CountingPaths()) {
    const korvu::PieceTally all = korvu::TallyPieces(from_start(), korvu::Tallied::PiecesAndInk,
                                                     LLONG_MAX, tally_block, path);
    Check(all.pieces == lines && all.ink == ink);
    Check(korvu::TallyPieces(from_start(), korvu::Tallied::Pieces, LLONG_MAX, tally_block, path)
              .pieces == lines);
    const korvu::PieceTally first =
        korvu::TallyPieces(from_start(), korvu::Tallied::PiecesAndInk, some, tally_block, path);
    Check(first.pieces == some && first.ink == some_ink);
  }

  // The two passes the one pass stands for; asked for more lines than there
  // are, the missing ones add nothing.
  Check(korvu::CountPaper(from_start()) == lines);
  Check(korvu::CountInk(Open(data, size), lines + 3) == ink);

  // The engine's reader, with a block size taken from the input.
  const size_t block = 254 + data[0] % 512;
  korvu::PieceReader reader(from_start(), block);
  std::string_view piece;
  for (const ReferencePiece& expected : reference) {
    Check(reader.Next(piece));
    Check(piece == expected.bytes);
    const korvu::PrintedLine printed = korvu::PrintLine(piece);
    const bool feed = expected.printed < 30;
    Check(printed.text().size() == expected.printed + (feed ? 1 : 0));
    Check(printed.text().starts_with(expected.bytes.substr(0, expected.printed)));
    Check(!feed || printed.text().back() == '\n');
    Check(printed.ink == expected.ink);
  }
  Check(!reader.Next(piece));
  return 0;
}

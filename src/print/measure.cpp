// The measurement of a submitted file: two passes over the file, one for its
// lines and one for their ink.
#include "print/measure.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "state/figures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvu {
namespace {

int Saturated(long long count) { return static_cast<int>(std::min<long long>(count, INT_MAX)); }

// Bytes readable past the data in a tally's buffer, so that the masks below
// may load whole vectors at the data's end; what lies there is masked off.
constexpr size_t Padding = 64;

// The set bits of `bits`. Spelled out because the baseline instruction set
// has no population count and the library call costs more than this.
int BitCount(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

#if defined(__SSE2__)

uint32_t ByteMask16(__m128i bytes, char value) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(value))));
}

// Bit i is set when p[i] is a line feed, for i in 0 to 63.
uint64_t LineFeedMask(const char* p) {
  const auto* v = reinterpret_cast<const __m128i*>(p);
  const __m128i feed = _mm_set1_epi8('\n');
  const auto bits = [&](int i) {
    return uint64_t{
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + i), feed)))};
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}

// InkOf(PrintedPart(piece)) for the piece of `length` bytes at `p`, from a
// mask of its first 32 bytes.
int PieceInk(const char* p, size_t length) {
  uint32_t ends = 0, spaces = 0;
  for (size_t i = 0; i < 2; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    ends |= (ByteMask16(bytes, '\r') | ByteMask16(bytes, '\n') | ByteMask16(bytes, '\0'))
            << (16 * i);
    spaces |= ByteMask16(bytes, ' ') << (16 * i);
  }
  ends |= uint32_t{1} << std::min(length, size_t{PrintWidth});
  const int printed = std::countr_zero(ends);
  return printed - BitCount(spaces & ((uint32_t{1} << printed) - 1));
}

#else

uint64_t LineFeedMask(const char* p) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= uint64_t{p[i] == '\n'} << i;
  return mask;
}

int PieceInk(const char* p, size_t length) {
  return InkOf(PrintedPart(std::string_view(p, length)));
}

#endif

long long PiecesOf(size_t line_length) {
  return static_cast<long long>((line_length + ReadLimit - 1) / ReadLimit);
}

// The counts of TallyPieces, taken one 64-byte chunk of a buffer at a time.
// `line` is where the current line (or the current piece of a long one)
// begins in the buffer.
class Tally {
 public:
  Tally(Tallied what, long long limit) : with_ink_(what == Tallied::PiecesAndInk), limit_(limit) {}

  // Counts the lines that end at the line feeds `feeds` of the chunk at
  // `chunk`, and moves `line` past them. False once `limit` pieces are
  // counted.
  bool AddChunk(const char* data, size_t chunk, uint64_t feeds, size_t& line) {
    if (!with_ink_) {
      // Only the first line ending here can be longer than a piece: every
      // other one began within the chunk.
      const size_t first = chunk + static_cast<size_t>(std::countr_zero(feeds));
      counts_.pieces += PiecesOf(first + 1 - line) + BitCount(feeds) - 1;
      line = chunk + 64 - static_cast<size_t>(std::countl_zero(feeds));
      return true;
    }
    // Lines of one read each, while the limit is not near, take the short way.
    const bool far_from_limit = counts_.pieces + 64 <= limit_;
    for (; feeds != 0; feeds &= feeds - 1) {
      const size_t feed = chunk + static_cast<size_t>(std::countr_zero(feeds));
      const size_t length = feed + 1 - line;
      if (far_from_limit && length <= size_t{ReadLimit}) {
        ++counts_.pieces;
        counts_.ink += PieceInk(data + line, length);
      } else if (!AddLine(data + line, length)) {
        return false;
      }
      line = feed + 1;
    }
    return true;
  }

  // Counts the pieces of the `length` bytes at `p`, which end with a line
  // feed, the end of the file, or a whole read. False once `limit` pieces are
  // counted.
  bool AddLine(const char* p, size_t length) {
    if (!with_ink_) {
      counts_.pieces += PiecesOf(length);
      return true;
    }
    for (size_t at = 0; at < length; at += ReadLimit) {
      if (counts_.pieces == limit_) return false;
      ++counts_.pieces;
      counts_.ink += PieceInk(p + at, std::min(length - at, size_t{ReadLimit}));
    }
    return counts_.pieces < limit_;
  }

  const PieceTally& counts() const { return counts_; }

 private:
  bool with_ink_;
  long long limit_;
  PieceTally counts_;
};

}  // namespace

PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit, size_t block) {
  Tally tally(what, limit);
  if (file == nullptr || limit <= 0) return tally.counts();
  block = std::max(block, size_t{ReadLimit});
  // Left uninitialised but for the padding: a block is overwritten by each
  // read, and zeroing a whole one for every small file would cost more than
  // measuring it.
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(block + Padding);
  char* const data = buffer.get();
  std::memset(data + block, 0, Padding);
  size_t carry = 0;  // bytes of a piece begun in the block before
  for (;;) {
    const size_t n = std::fread(data + carry, 1, block - carry, file);
    if (n == 0) {
      if (carry > 0) tally.AddLine(data, carry);
      return tally.counts();
    }
    const size_t end = carry + n;
    size_t line = 0;
    for (size_t chunk = carry; chunk < end; chunk += 64) {
      uint64_t feeds = LineFeedMask(data + chunk);
      if (end - chunk < 64) feeds &= (uint64_t{1} << (end - chunk)) - 1;
      if (feeds != 0 && !tally.AddChunk(data, chunk, feeds, line)) return tally.counts();
    }
    // The rest holds no line feed: its whole reads are pieces already.
    while (end - line >= size_t{ReadLimit}) {
      if (!tally.AddLine(data + line, ReadLimit)) return tally.counts();
      line += ReadLimit;
    }
    carry = end - line;
    std::memmove(data, data + line, carry);
  }
}

PieceReader::PieceReader(std::FILE* file, size_t block)
    : file_(file), buffer_(std::max(block, size_t{ReadLimit})) {}

void PieceReader::Fill() {
  const size_t rest = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
  begin_ = 0;
  end_ = rest;
  const size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += n;
  if (n == 0) at_end_ = true;
}

bool PieceReader::Next(std::string_view& piece) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const size_t window = std::min(end_ - begin_, size_t{ReadLimit});
    size_t length = 0;
    if (const void* lf = std::memchr(start, '\n', window)) {
      length = static_cast<const char*>(lf) - start + 1;
    } else if (window < size_t{ReadLimit} && file_ != nullptr && !at_end_) {
      Fill();
      continue;  // the piece may go on in the bytes read now
    } else {
      // A full read without a line feed, or the last piece of the file.
      length = window;
    }
    if (length == 0) return false;
    piece = std::string_view(start, length);
    begin_ += length;
    return true;
  }
}

std::string_view PrintedPart(std::string_view piece) {
  const size_t width = std::min(piece.size(), size_t{PrintWidth});
  size_t i = 0;
  while (i < width && piece[i] != '\r' && piece[i] != '\n' && piece[i] != '\0') ++i;
  return piece.substr(0, i);
}

int InkOf(std::string_view printed) {
  return static_cast<int>(printed.size() - std::count(printed.begin(), printed.end(), ' '));
}

int PagesFor(int lines) { return lines / LinesPerSheet + (lines % LinesPerSheet != 0 ? 1 : 0); }

int CountPaper(std::FILE* file) { return Saturated(TallyPieces(file, Tallied::Pieces).pieces); }

int CountInk(File file, int lines) {
  return Saturated(TallyPieces(file.get(), Tallied::PiecesAndInk, lines).ink);
}

Measurement MeasureFile(const std::function<File()>& open) {
  Measurement measured;
  {
    const File file = open();
    measured.lines = CountPaper(file.get());
  }
  measured.pages = PagesFor(measured.lines);
  measured.ink = CountInk(open(), measured.lines);
  return measured;
}

int PrintSeconds(int lines) { return lines / LinesPerSheet; }

}  // namespace korvu

// The measurement of a submitted file: one pass over the file for its lines
// and their ink. The print engine's PieceReader is here too.
//
// The counting works on 64-byte chunks. For each chunk it takes three masks,
// bit i for byte i: line feeds, ends of a printed part (CR, LF, NUL) and
// spaces. From them, with a few integer operations a chunk:
//   starts   the first byte of each piece: the byte after a line feed, and
//            every ReadLimit bytes of a line without one;
//   printed  the bytes from each start to the end before it (an end or
//            PrintWidth columns, whichever comes first).
// The runs from a start to the next end are one addition: adding a start's
// bit to the mask of bytes that are no end carries through the run, clearing
// it, and stops at the end. Carries, starts and open columns pass from one
// chunk to the next, so chunks and blocks may cut a file anywhere. The ink is
// the number of printed bytes that are no space.
#include "reading/measure_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/figures.h"
#include "base/threads.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KORVU_X86_PATHS 1
#endif

namespace korvu {
namespace {

int Saturated(long long count) { return static_cast<int>(std::min<long long>(count, INT_MAX)); }

constexpr size_t Chunk = 64;

// The set bits of `bits`. Spelled out because the baseline instruction set
// has no population count and the library call costs more than this.
int BitCount(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// The masks of one chunk; `ends` and `spaces` only when ink is counted.
struct ChunkMasks {
  uint64_t feeds = 0;
  uint64_t ends = 0;
  uint64_t spaces = 0;
};

// Eight bytes at a time in plain integer arithmetic, which runs anywhere.
struct PortableBytes {
  // The 8 bytes at `p`, the first in the lowest byte on any processor.
  static uint64_t Word(const char* p) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
    return word;
  }

  // Bit i set when byte i of `word` equals `byte`, for i in 0 to 7.
  static uint64_t Equal8(uint64_t word, uint8_t byte) {
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    const uint64_t x = word ^ (uint64_t{0x0101010101010101} * byte);  // zero bytes where equal
    // 0x80 in each zero byte of x, and nothing elsewhere: no carry crosses a byte.
    const uint64_t zero = ~(((x & low7) + low7) | x | low7);
    // Gathers the 0x80 bits, byte i to bit i, each into a place of its own.
    return ((zero >> 7) * 0x0102040810204080) >> 56;
  }

  template <bool with_ink>
  static ChunkMasks Masks(const char* p) {
    ChunkMasks m;
    for (size_t i = 0; i < 8; ++i) {
      const uint64_t word = Word(p + 8 * i);
      m.feeds |= Equal8(word, '\n') << (8 * i);
      if (with_ink) {
        m.ends |= (Equal8(word, '\r') | Equal8(word, '\0')) << (8 * i);
        m.spaces |= Equal8(word, ' ') << (8 * i);
      }
    }
    if (with_ink) m.ends |= m.feeds;
    return m;
  }
  static int Count(uint64_t bits) { return BitCount(bits); }
};

#if KORVU_X86_PATHS

#define KORVU_AVX2 __attribute__((target("avx2,popcnt")))

// Bit i of the result for byte i of the 64 bytes: one where they equal.
KORVU_AVX2 inline uint64_t Equal64(__m256i low, __m256i high, __m256i value) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)))}
             << 32;
}
KORVU_AVX2 inline uint64_t Equal64(__m256i low, __m256i high, __m256i low_value,
                                   __m256i high_value) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, low_value)))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, high_value)))}
             << 32;
}

struct Avx2Bytes {
  template <bool with_ink>
  KORVU_AVX2 static ChunkMasks Masks(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    ChunkMasks m;
    m.feeds = Equal64(low, high, _mm256_set1_epi8('\n'));
    if (with_ink) {
      // The end byte of each low nibble, looked up by the byte's own: a byte
      // is an end when it equals what its nibble looks up. Nibbles without
      // an end look up 0x80, which no byte equals: bytes from 0x80 look up 0.
      constexpr char no = static_cast<char>(0x80);
      const __m256i ends =
          _mm256_setr_epi8(0, no, no, no, no, no, no, no, no, no, '\n', no, no, '\r', no, no,  //
                           0, no, no, no, no, no, no, no, no, no, '\n', no, no, '\r', no, no);
      m.ends = Equal64(_mm256_shuffle_epi8(ends, low), _mm256_shuffle_epi8(ends, high), low, high);
      m.spaces = Equal64(low, high, _mm256_set1_epi8(' '));
    }
    return m;
  }
  KORVU_AVX2 static int Count(uint64_t bits) { return __builtin_popcountll(bits); }
};

#endif

// The first `n` bits.
uint64_t LowBits(size_t n) { return n >= Chunk ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Bit i set when a bit of `starts` lies in i-PrintWidth+1 .. i.
uint64_t Columns(uint64_t starts) {
  static_assert(PrintWidth == 30, "the widening below adds up to 30 columns");
  starts |= starts << 1;   // 2 columns from each start
  starts |= starts << 2;   // 4
  starts |= starts << 4;   // 8
  starts |= starts << 8;   // 16
  starts |= starts << 14;  // 30
  return starts;
}

// What passes from one chunk to the next.
struct Counting {
  PieceTally counts;
  long long limit = LLONG_MAX;
  uint64_t next_starts = 1;      // bit 0 of the next chunk starts a piece
  uint64_t carry = 0;            // a run of printed bytes goes on into it
  uint64_t open_columns = 0;     // its first bytes still within PrintWidth of a start
  size_t until_cut = ReadLimit;  // from this chunk's first byte to the next
                                 // ReadLimit cut of the line that runs
  bool done = false;             // `limit` pieces counted
};

// text + starts + carry, and the carry out of it.
inline uint64_t AddWithCarry(uint64_t text, uint64_t starts, uint64_t& carry) {
  uint64_t sum;
  const bool first = __builtin_add_overflow(text, starts, &sum);
  const bool second = __builtin_add_overflow(sum, carry, &sum);
  carry = uint64_t{first} | uint64_t{second};
  return sum;
}

// `yes` when `condition`, else `no`, without a branch: the conditions below
// follow the text and would be guessed wrong half of the time.
inline size_t Select(bool condition, size_t yes, size_t no) {
  const size_t mask = size_t{0} - size_t{condition};
  return (yes & mask) | (no & ~mask);
}

// Counts the first `valid` bytes of the chunk at `p` (all but the last chunk
// of a file are whole). Unless `near_limit`, the chunk's pieces cannot reach
// the limit.
template <class Bytes, bool with_ink, bool near_limit>
__attribute__((always_inline)) inline void AddChunk(const char* p, size_t valid, Counting& c) {
  const ChunkMasks m = Bytes::template Masks<with_ink>(p);
  // A line that has run ReadLimit bytes without a line feed is cut: a piece
  // starts there. At most one cut falls into a chunk.
  uint64_t cut = 0;
  if (c.until_cut < Chunk && (m.feeds & LowBits(c.until_cut)) == 0) {
    cut = uint64_t{1} << c.until_cut;
    c.until_cut += ReadLimit;
  }
  const size_t after_last_feed = Chunk - static_cast<size_t>(std::countl_zero(m.feeds | 1));
  c.until_cut = Select(m.feeds != 0, after_last_feed + ReadLimit - Chunk, c.until_cut - Chunk);

  uint64_t starts = m.feeds << 1 | c.next_starts | cut;
  c.next_starts = m.feeds >> 63;
  uint64_t in_file = LowBits(valid);
  if (near_limit) {
    // Stop before the first start beyond the limit.
    uint64_t rest = starts & in_file;
    for (long long left = c.limit - c.counts.pieces; rest != 0 && left > 0; --left) {
      rest &= rest - 1;
    }
    if (rest != 0) {
      in_file &= LowBits(static_cast<size_t>(std::countr_zero(rest)));
      c.done = true;
    }
  }
  starts &= in_file;
  c.counts.pieces += Bytes::Count(starts);
  if (!with_ink) return;

  const uint64_t text = ~m.ends;
  // A cut on an end prints nothing and adds nothing: a run carried up to it
  // stops there. A cut that falls into a run already carried through has its
  // own bit set again by the addition; it prints all the same.
  const uint64_t sum = AddWithCarry(text, starts & (text | ~cut), c.carry);
  const uint64_t runs = (text & ~sum) | (cut & text);
  const uint64_t printed = runs & (Columns(starts) | c.open_columns) & in_file;
  // The columns of the last start that reach past the chunk (a start at
  // bit 0, or none, reaches none).
  const size_t last_start = Chunk - 1 - static_cast<size_t>(std::countl_zero(starts | 1));
  const size_t reaching = last_start + PrintWidth;
  c.open_columns = LowBits(Select(reaching > Chunk, reaching - Chunk, 0));
  c.counts.ink += Bytes::Count(printed & ~m.spaces);
}

// The counts go on in a local copy, which the compiler keeps in registers:
// stores through `c` might change the bytes at `p` for all it knows. Chunks
// that cannot reach the limit take the way without its check.
template <class Bytes, bool with_ink>
__attribute__((always_inline)) inline void AddChunks(const char* p, size_t chunks, Counting& c) {
  Counting local = c;
  size_t i = 0;
  while (i < chunks && !local.done) {
    const long long room = (local.limit - local.counts.pieces) / static_cast<long long>(Chunk);
    const size_t far = std::min(chunks - i, static_cast<size_t>(room));
    if (far == 0) {
      AddChunk<Bytes, with_ink, true>(p + i++ * Chunk, Chunk, local);
      continue;
    }
    for (const size_t stop = i + far; i < stop; ++i) {
      AddChunk<Bytes, with_ink, false>(p + i * Chunk, Chunk, local);
    }
  }
  c = local;
}

using ChunksCounter = void (*)(const char* p, size_t chunks, Counting& c);
using LastChunkCounter = void (*)(const char* p, size_t valid, Counting& c);

template <class Bytes, bool with_ink>
void CountChunks(const char* p, size_t chunks, Counting& c) {
  AddChunks<Bytes, with_ink>(p, chunks, c);
}

#if KORVU_X86_PATHS
template <bool with_ink>
KORVU_AVX2 void CountChunksAvx2(const char* p, size_t chunks, Counting& c) {
  AddChunks<Avx2Bytes, with_ink>(p, chunks, c);
}
#endif

// The last, short chunk: the portable masks are good enough for it.
template <bool with_ink>
void CountLastChunk(const char* p, size_t valid, Counting& c) {
  AddChunk<PortableBytes, with_ink, true>(p, valid, c);
}

template <bool with_ink>
ChunksCounter CounterFor(CountingPath path) {
  switch (path) {
#if KORVU_X86_PATHS
    case CountingPath::Avx2:
      return CountChunksAvx2<with_ink>;
#endif
    default:
      return CountChunks<PortableBytes, with_ink>;
  }
}

CountingPath FastestPath() {
  static const CountingPath fastest = CountingPaths().back();
  return fastest;
}

// A block read behind a chunk's room, where the counting puts the short
// rest of the block before it, so that chunks run on without a gap.
struct Block {
  char* data;   // Chunk bytes of room lie before it
  size_t size;  // bytes read; 0 at the end of the file or after a read error
};

// Reads a stream's blocks, from its current position, into one buffer.
// Left uninitialised: each read overwrites it, and zeroing it for every small
// file would cost more than measuring it.
class BlocksOfStream {
 public:
  BlocksOfStream(std::FILE* file, size_t block)
      : file_(file),
        block_(block),
        buffer_(std::make_unique_for_overwrite<char[]>(Chunk + block)) {}

  Block Next() {
    char* const data = buffer_.get() + Chunk;
    if (error_ != 0) return {data, 0};
    const size_t n = std::fread(data, 1, block_, file_);
    // A short read is the end of the file or an error; the bytes read
    // before an error still count.
    if (n < block_ && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return {data, n};
  }
  int error() const { return error_; }

 private:
  std::FILE* const file_;
  const size_t block_;
  const std::unique_ptr<char[]> buffer_;
  int error_ = 0;
};

// Reads the bytes from `begin` to `end` of the file `fd` in blocks, at their
// offsets, so that two threads can read one file at once.
class BlocksOfRange {
 public:
  BlocksOfRange(int fd, off_t begin, off_t end, size_t block)
      : fd_(fd),
        at_(begin),
        end_(end),
        block_(block),
        buffer_(std::make_unique_for_overwrite<char[]>(Chunk + block)) {}

  Block Next() {
    char* const data = buffer_.get() + Chunk;
    const size_t want =
        static_cast<size_t>(std::min<off_t>(end_ - at_, static_cast<off_t>(block_)));
    ssize_t n = 0;
    while (want > 0 && (n = pread(fd_, data, want, at_)) < 0 && errno == EINTR) {
    }
    // A read error ends the range, as it ends a stream.
    if (n < 0) error_ = errno;
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    at_ += static_cast<off_t>(got);
    return {data, got};
  }
  int error() const { return error_; }

 private:
  const int fd_;
  off_t at_;
  const off_t end_;
  const size_t block_;
  const std::unique_ptr<char[]> buffer_;
  int error_ = 0;
};

// The counting of whole chunks and of the short last one, for one path.
struct Counters {
  ChunksCounter chunks;
  LastChunkCounter last;
};

// Counts the blocks of `blocks` until the end of the file or the limit.
template <class Blocks>
PieceTally CountBlocks(Blocks& blocks, long long limit, const Counters& counters) {
  Counting counting;
  counting.limit = limit;
  char rest[Chunk];  // the bytes of a chunk begun in the block before
  size_t rest_size = 0;
  while (!counting.done) {
    const Block block = blocks.Next();
    if (block.size == 0) {
      if (rest_size > 0) {
        char last[Chunk] = {};  // the bytes after the file's end are no text
        std::memcpy(last, rest, rest_size);
        counters.last(last, rest_size, counting);
      }
      break;
    }
    char* const first = block.data - rest_size;
    std::memcpy(first, rest, rest_size);
    const size_t have = rest_size + block.size;
    counters.chunks(first, have / Chunk, counting);
    rest_size = have % Chunk;
    std::memcpy(rest, first + have - rest_size, rest_size);
  }
  counting.counts.error = blocks.error();
  return counting.counts;
}

// A file cut in two where a piece begins afresh: [begin, split) and
// [split, end).
struct Halves {
  int fd;
  off_t begin, split, end;
};

// Where the first line feed from `from` on lies in `fd`, looked for in at
// most SplitSearch bytes before `end`; -1 when there is none.
off_t LineFeedFrom(int fd, off_t from, off_t end) {
  char bytes[4096];
  const off_t stop = std::min(end, from + static_cast<off_t>(SplitSearch));
  for (off_t at = from; at < stop;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(stop - at, sizeof bytes));
    const ssize_t n = pread(fd, bytes, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (const void* feed = std::memchr(bytes, '\n', static_cast<size_t>(n))) {
      return at + (static_cast<const char*>(feed) - bytes);
    }
    at += n;
  }
  return -1;
}

// The halves of `file` from its current position, when it may be counted by
// two threads: `threads` asks for two or leaves it to the size, the file is
// a regular file, and no limit can cut its count short (a piece holds at
// least one byte).
std::optional<Halves> HalvesOf(std::FILE* file, long long limit, Threads threads) {
  const int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t begin = ftello(file);
  if (begin < 0 || begin >= st.st_size) return std::nullopt;
  const off_t size = st.st_size - begin;
  if (limit < size || (threads == Threads::BySize && size < SplitFrom)) return std::nullopt;
  const off_t feed = LineFeedFrom(fd, begin + size / 2, st.st_size);
  if (feed < 0) return std::nullopt;
  return Halves{fd, begin, feed + 1, st.st_size};
}

// Counts the halves at once, the first in a thread of its own. Nothing when
// no thread can be started.
std::optional<PieceTally> TallyHalves(const Halves& halves, size_t block,
                                      const Counters& counters) {
  PieceTally first;
  JoinedThread counting_first = StartJoinedThread([&] {
    BlocksOfRange blocks(halves.fd, halves.begin, halves.split, block);
    first = CountBlocks(blocks, LLONG_MAX, counters);
  });
  if (!counting_first.started()) return std::nullopt;
  BlocksOfRange blocks(halves.fd, halves.split, halves.end, block);
  const PieceTally second = CountBlocks(blocks, LLONG_MAX, counters);
  counting_first.Join();
  return PieceTally{first.pieces + second.pieces, first.ink + second.ink,
                    first.error != 0 ? first.error : second.error};
}

}  // namespace

std::vector<CountingPath> CountingPaths() {
  std::vector<CountingPath> paths{CountingPath::Portable};
#if KORVU_X86_PATHS
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    paths.push_back(CountingPath::Avx2);
  }
#endif
  return paths;
}

PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit, size_t block) {
  return TallyPieces(file, what, limit, block, FastestPath());
}

PieceTally TallyPieces(std::FILE* file, Tallied what, long long limit, size_t block,
                       CountingPath path, Threads threads) {
  if (file == nullptr || limit <= 0) return {};
  // Every read is of a whole block, so that only the end of the file (or of
  // a half) leaves a short rest of a chunk.
  block = std::max(block / Chunk * Chunk, Chunk);
  const bool with_ink = what == Tallied::PiecesAndInk;
  const Counters counters{with_ink ? CounterFor<true>(path) : CounterFor<false>(path),
                          with_ink ? CountLastChunk<true> : CountLastChunk<false>};
  if (threads != Threads::One) {
    if (const std::optional<Halves> halves = HalvesOf(file, limit, threads)) {
      if (std::optional<PieceTally> tally = TallyHalves(*halves, block, counters)) return *tally;
    }
  }
  BlocksOfStream blocks(file, block);
  return CountBlocks(blocks, limit, counters);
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

bool PieceReader::AtEnd() {
  if (begin_ < end_) return false;
  if (file_ == nullptr || at_end_) return true;
  Fill();
  return begin_ == end_;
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

Measurement MeasureFile(std::FILE* file) {
  // CountInk of CountPaper's lines: the ink of all pieces, or of the first
  // INT_MAX when there are more.
  const PieceTally tally = TallyPieces(file, Tallied::PiecesAndInk, INT_MAX);
  const int lines = Saturated(tally.pieces);
  return {lines, PagesFor(lines), Saturated(tally.ink), tally.error};
}

int CountPaper(std::FILE* file) { return Saturated(TallyPieces(file, Tallied::Pieces).pieces); }

int CountInk(File file, int lines) {
  return Saturated(TallyPieces(file.get(), Tallied::PiecesAndInk, lines).ink);
}

}  // namespace korvu

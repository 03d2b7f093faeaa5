#include "rules/board_format.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/figures.h"

namespace korvu {
namespace {

// A numbered line of the board at its longest: any int as "%d" writes it
// ("-2147483648") and its line feed.
constexpr size_t LongestNumberLine = std::numeric_limits<int>::digits10 + 1 + 2;
// The longest state text and its line feed (sizeof counts the NUL in its
// place).
constexpr size_t LongestStateLine = std::max(
    {sizeof StateWaiting, sizeof StateWating, sizeof StatePrinting, sizeof StateRecharging});
// A queued job's user came from a console line, so it is at most a console
// line long.
constexpr size_t LongestJob = MaxLine + 1 + 3 * LongestNumberLine;

// Ink, paper, top and end, the state, every slot of the queue taken by its
// longest job, and the longest message (MessageSize less its NUL).
constexpr size_t LargestBoard =
    4 * LongestNumberLine + LongestStateLine + QueueSlots * LongestJob + (MessageSize - 1);

// Walks the numbered lines of a board's text, one line feed at a time.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}

  // The next line without its line feed; nothing when the text ends before
  // a line feed, which is how a partly written board shows.
  std::optional<std::string_view> Next() {
    const size_t feed = rest_.find('\n');
    if (feed == std::string_view::npos) return std::nullopt;
    std::string_view line = rest_.substr(0, feed);
    rest_.remove_prefix(feed + 1);
    ++number_;
    return line;
  }

  // The number of the line that Next() returns next, counting from 1.
  int line() const { return number_ + 1; }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  int number_ = 0;
};

std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Reads the next line as a number into `value`; on failure sets `problem`.
bool NextNumber(LineCursor& lines, int& value, std::string& problem) {
  const int number = lines.line();
  const std::optional<std::string_view> line = lines.Next();
  if (!line) {
    problem = "cut short at line " + std::to_string(number);
    return false;
  }
  const std::optional<int> parsed = ParseNumber(*line);
  if (!parsed) {
    // Never the line itself: the file may be anybody's (see ReadBoardFile).
    problem = "line " + std::to_string(number) + " is not a number";
    return false;
  }
  value = *parsed;
  return true;
}

bool NextText(LineCursor& lines, std::string& value, std::string& problem) {
  const int number = lines.line();
  const std::optional<std::string_view> line = lines.Next();
  if (!line) {
    problem = "cut short at line " + std::to_string(number);
    return false;
  }
  value = *line;
  return true;
}

BoardParse Malformed(std::string problem) { return BoardParse{std::nullopt, std::move(problem)}; }

void AppendNumberLine(std::string& text, int number) {
  text += std::to_string(number);
  text += '\n';
}

}  // namespace

const size_t BoardReadLimit = LargestBoard;

std::string BoardText(const Board& board) {
  std::string text;
  AppendNumberLine(text, board.ink);
  AppendNumberLine(text, board.paper);
  AppendNumberLine(text, board.top);
  AppendNumberLine(text, board.end);
  text += board.state;
  text += '\n';
  for (const BoardJob& job : board.jobs) {
    text += job.user;
    text += '\n';
    AppendNumberLine(text, job.pages);
    AppendNumberLine(text, job.ink);
    AppendNumberLine(text, job.printedPages);
  }
  text += board.message;
  return text;
}

BoardParse ParseBoard(std::string_view text) {
  if (text.empty()) return Malformed("the board file is empty");
  LineCursor lines(text);
  Board board;
  std::string problem;
  if (!NextNumber(lines, board.ink, problem) || !NextNumber(lines, board.paper, problem) ||
      !NextNumber(lines, board.top, problem) || !NextNumber(lines, board.end, problem)) {
    return Malformed(problem);
  }
  if (board.end < 0 || board.end > QueueSlots) {
    return Malformed("line 4: the number of jobs is not 0 to " + std::to_string(QueueSlots));
  }
  if (!NextText(lines, board.state, problem)) return Malformed(problem);
  for (int i = 0; i < board.end; ++i) {
    BoardJob job;
    if (!NextText(lines, job.user, problem) || !NextNumber(lines, job.pages, problem) ||
        !NextNumber(lines, job.ink, problem) || !NextNumber(lines, job.printedPages, problem)) {
      return Malformed(problem);
    }
    board.jobs.push_back(std::move(job));
  }
  board.message = lines.rest();
  return BoardParse{std::move(board), ""};
}

}  // namespace korvu

#include "rules/board_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/figures.h"
#include "base/unique_fd.h"

namespace korvu {
namespace {

// A board holds five short numbered lines, at most 20 more for the jobs and
// a message of at most 999 characters; anything far larger is no board.
constexpr size_t BoardReadLimit = 1 << 20;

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
    problem = "line " + std::to_string(number) + " is not a number: \"" + std::string(*line) + "\"";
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
    return Malformed("line 4: " + std::to_string(board.end) + " jobs listed (0 to " +
                     std::to_string(QueueSlots) + " can be)");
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

BoardRead ReadBoardFile(const std::string& dir) {
  BoardRead read;
  const std::string path = dir + "/" + BoardFile;
  // O_NONBLOCK: a FIFO put in the board's place must not hold the viewer.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    read.found = error == ENOENT ? BoardFound::Missing : BoardFound::Unreadable;
    read.problem = error == ENOENT ? std::string("there is no ") + BoardFile
                                   : std::string("cannot read the board: ") + std::strerror(error);
    return read;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    read.found = BoardFound::Unreadable;
    read.problem = "the board is not a regular file";
    return read;
  }
  read.modified = st.st_mtim;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.found = BoardFound::Unreadable;
      read.problem = std::string("cannot read the board: ") + std::strerror(errno);
      return read;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > BoardReadLimit) {
      read.found = BoardFound::Malformed;
      read.problem = "the board file is too large";
      return read;
    }
  }
  BoardParse parse = ParseBoard(text);
  if (!parse.board) {
    read.found = BoardFound::Malformed;
    read.problem = std::move(parse.problem);
    return read;
  }
  read.found = BoardFound::Board;
  read.board = std::move(*parse.board);
  return read;
}

}  // namespace korvu

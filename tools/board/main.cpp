// korvu-board: a live view of the status board of a Korvu working directory.
//
//   korvu-board [--dir DIR]          watch the board and redraw on every change
//   korvu-board --once [--dir DIR]   print the board once as plain text
//
// The viewer only reads DIR/DisplayContent.txt and DIR/status.json, and asks
// DIR/korvu.lock whether a Korvu serves DIR. It shows the status record when
// the Korvu that serves DIR wrote it with the board, else the board alone.
// A board that is missing, empty, cut short or malformed never stops it:
// before the first good board it says that there is none yet, and after one
// it keeps showing the last good board with a STALE mark until a good one
// comes again. A board of a directory that no Korvu serves shows the state
// STOPPED.

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/server_lock.h"
#include "board_screen.h"
#include "common/board_watch.h"
#include "common/printer_snapshot.h"
#include "rules/board_format.h"

// Last: its function-like macros (erase, clear, move) would capture the
// member functions of the standard headers.
#include <curses.h>

namespace korvu {
namespace {

// --once prints the picture as wide as a classic terminal.
constexpr int OnceWidth = 80;

constexpr ProgramText Program = {"korvu-board", KORVU_VERSION,
                                 "usage: korvu-board [--once] [--dir DIR]\n"
                                 "       korvu-board --help | --version\n",
                                 ""};
constexpr char Footer[] = "q quits";

// How long a lone Escape waits for the rest of a key's sequence.
constexpr int EscapeDelayMs = 25;

struct Options {
  std::string dir = ".";
  bool once = false;
};

enum Option : size_t { Once, Dir };
constexpr OptionSpec OptionSpecs[] = {{"once"}, {"dir", "a directory"}};

// The options of a command line without operands. On anything else none,
// and the usage alone on standard error.
std::optional<Options> TakeOptions(const CommandLine& line) {
  Options options;
  for (const GivenOption& given : line.options) {
    if (given.option == Once) options.once = true;
    if (given.option == Dir) options.dir = given.value;
  }
  if (line.outcome != CommandLine::Outcome::Run || !line.operands.empty() || options.dir.empty()) {
    UsageError(Program);
    return std::nullopt;
  }
  return options;
}

int PrintOnce(const std::string& dir) {
  PrinterSnapshot view{dir};
  Refresh(view);
  if (!view.board) {
    std::fprintf(stderr, "korvu-board: no readable board in %s: %s\n", Printable(dir).c_str(),
                 Printable(view.problem).c_str());
    return 1;
  }
  std::string text;
  for (const std::string& line : RenderBoard(view, OnceWidth, 0)) {
    text += line;
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The curses screen for the life of the live view; the terminal is put back
// as it was on every way out.
class CursesSession {
 public:
  CursesSession() : screen_(newterm(nullptr, stdout, stdin)) {
    if (screen_ == nullptr) return;
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    keypad(stdscr, TRUE);
    curs_set(0);
    set_escdelay(EscapeDelayMs);
  }
  ~CursesSession() {
    if (screen_ == nullptr) return;
    endwin();
    delscreen(screen_);
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  bool ok() const { return screen_ != nullptr; }

 private:
  SCREEN* screen_;
};

void Draw(const PrinterSnapshot& view) {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  erase();
  const std::vector<std::string> lines = RenderBoard(view, cols, rows > 1 ? rows - 1 : rows);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i);
    const bool alarm = lines[i].starts_with(StaleMark) || lines[i].starts_with(StoppedLine);
    attrset(alarm ? A_BOLD | A_REVERSE : A_NORMAL);
    mvaddstr(row, 0, lines[i].c_str());
  }
  attrset(A_NORMAL);
  mvchgat(0, 0, -1, A_REVERSE, 0, nullptr);  // the title bar, across the screen
  if (rows > 1) mvaddnstr(rows - 1, 0, Footer, cols);
  refresh();
}

int WatchBoard(const std::string& dir) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("korvu-board: the live view needs a terminal; use --once for text\n", stderr);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  // Watch before the first read, so that no change between them is missed.
  BoardWatch watch(dir);
  PrinterSnapshot view{dir};
  Refresh(view);

  CursesSession session;
  if (!session.ok()) {
    std::fputs("korvu-board: cannot set up the terminal\n", stderr);
    return 2;
  }
  // A resize is taken only inside the wait, so none is lost between a
  // look at the keys and the next wait.
  sigset_t resize, wait_mask;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &wait_mask);
  sigdelset(&wait_mask, SIGWINCH);

  bool redraw = true;
  // Korvu rewrites its status record right after its board: a board found
  // ahead of the record waits for it, RecordGrace at most, so the screen
  // does not show the board alone for a moment at every change.
  bool hold = view.record_due;
  for (;;) {
    if (redraw && !hold) {
      Draw(view);
      redraw = false;
    }
    const BoardWake wake =
        watch.Wait(STDIN_FILENO, wait_mask, hold ? std::optional(RecordGrace) : std::nullopt);
    if (wake.hangup) return 0;
    for (int key = getch(); key != ERR; key = getch()) {
      if (key == 'q' || key == 'Q') return 0;
      if (key == KEY_RESIZE) redraw = true;
    }
    if (wake.timed_out) hold = false;
    if (wake.board && Refresh(view)) {
      redraw = true;
      hold = view.record_due;
    }
  }
}

int Run(const Options& options) {
  return options.once ? PrintOnce(options.dir) : WatchBoard(options.dir);
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}

// korvu-console: an operator's console attached to the Korvu that serves a
// directory as a service (korvu --serve).
//
//   korvu-console [--dir DIR]
//
// It sends the lines of its standard input to DIR/korvu.sock and shows what
// Korvu sends back: the replies to its own lines and the traces of all the
// work. On a terminal it edits each line, with a history of the lines typed
// (libedit). Between them it shows each change of the board's message,
// marked "board: ", with the reason the status record gives for a refusal.
// Ctrl-D, or the end of its input, detaches it once Korvu has answered the
// last line; so do SIGTERM and SIGHUP at once. Ctrl-C drops the line being
// typed. Nothing here stops Korvu.
//
// Exit status: 0 once detached (or once Korvu has stopped), 1 when no Korvu
// serves DIR or it refused the console, 2 on a usage error.
//
// Threads: the main thread serves the terminal, the socket and the signals
// in one poll; a second thread waits for the board to change (BoardWatch)
// and hands each note to it through `notes`.

#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/command_line.h"
#include "base/event.h"
#include "base/figures.h"
#include "base/mutex.h"
#include "base/unique_fd.h"
#include "board_notes.h"
#include "common/board_watch.h"
#include "common/printer_snapshot.h"
#include "common/text_shown.h"

namespace korvu {
namespace {

constexpr ProgramText Program = {"korvu-console", KORVU_VERSION,
                                 "usage: korvu-console [--dir DIR]\n"
                                 "       korvu-console --help | --version\n",
                                 "Attaches to the Korvu that serves DIR (korvu --serve): sends the "
                                 "lines of standard input\nand shows what Korvu answers and the "
                                 "board's messages. Ctrl-D detaches.\n"};
constexpr OptionSpec OptionSpecs[] = {{"dir", "a directory"}};
constexpr char Prompt[] = "korvu> ";
// How long a note of the board waits for the status record written with it.
constexpr std::chrono::seconds RecordWait(1);

std::optional<std::string> TakeOptions(const CommandLine& line) {
  std::string dir = ".";
  for (const GivenOption& given : line.options) dir = given.value;
  if (line.outcome != CommandLine::Outcome::Run || !line.operands.empty() || dir.empty()) {
    UsageError(Program);
    return std::nullopt;
  }
  return dir;
}

// The console's connection to DIR/korvu.sock; invalid, with `problem`, when
// none can be made.
UniqueFd Attach(const std::string& dir, std::string& problem) {
  const std::string path = dir + "/" + ControlSocketFile;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    problem = EscapedText(path) + ": the name is too long for a socket";
    return UniqueFd();
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    problem = EscapedText(path) + ": " + std::strerror(errno);
    return UniqueFd();
  }
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads: nothing is left to show it to
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The board's notes, from the watching thread to the main one.
class Notes {
 public:
  void Add(std::string note) EXCLUDES(mutex_) {
    {
      MutexLock guard(mutex_);
      notes_.push_back(std::move(note));
    }
    ready_.Raise();
  }
  std::string Take() EXCLUDES(mutex_) {
    ready_.Reset();
    MutexLock guard(mutex_);
    std::string all;
    for (const std::string& note : notes_) all += note;
    notes_.clear();
    return all;
  }
  int fd() const { return ready_.fd(); }

 private:
  Event ready_;
  Mutex mutex_;
  std::deque<std::string> notes_ GUARDED_BY(mutex_);
};

void WatchBoard(const std::string& dir, const Event& quit, Notes& notes) {
  BoardWatch watch(dir);
  PrinterSnapshot view{dir};
  NotedBoard noted;
  Refresh(view);
  static_cast<void>(BoardNote(view, noted));
  sigset_t none;
  sigemptyset(&none);
  for (;;) {
    const BoardWake wake = watch.Wait(quit.fd(), none);
    if (wake.input || wake.hangup) return;
    if (!wake.board) continue;
    Refresh(view);
    // The record is rewritten at once after its board: a note waits for it,
    // a second at the most, so that a refusal comes with its reason.
    const auto give_up = std::chrono::steady_clock::now() + RecordWait;
    while (!view.record) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) break;
      const BoardWake again = watch.Wait(quit.fd(), none, left);
      if (again.input || again.hangup) return;
      Refresh(view);
    }
    std::string note = BoardNote(view, noted);
    if (!note.empty()) notes.Add(std::move(note));
  }
}

// One attached console: the socket, the board's notes and the signals,
// served between the lines of the input.
class Session {
 public:
  Session(int socket, int signal_fd, Notes& notes)
      : socket_(socket), signal_fd_(signal_fd), notes_(notes) {}

  bool attached() const { return attached_; }
  int status() const { return status_; }
  bool input_open() const { return input_open_; }

  // Where what arrives is shown: at once, or by the line editor.
  void ShowThrough(std::function<void(std::string_view)> show) { show_ = std::move(show); }

  // Waits for input from `input_fd` (-1: none), serving the rest meanwhile.
  // True once the input has something; false once the console is detached.
  // A Ctrl-C sets `interrupted` when it is given, and ends the wait.
  bool AwaitInput(int input_fd, bool* interrupted = nullptr) {
    while (attached_) {
      pollfd fds[] = {{input_fd, POLLIN, 0},
                      {socket_, POLLIN, 0},
                      {notes_.fd(), POLLIN, 0},
                      {signal_fd_, POLLIN, 0}};
      if (poll(fds, 4, -1) < 0) {
        if (errno == EINTR) continue;
        attached_ = false;
        break;
      }
      if (fds[3].revents != 0) TakeSignals(interrupted);
      if (fds[2].revents != 0) show_(notes_.Take());
      if (fds[1].revents != 0) Receive();
      if (!attached_) break;
      if (interrupted != nullptr && *interrupted) return true;
      if (fds[0].revents != 0) return true;
    }
    return false;
  }

  void Send(std::string_view bytes) {
    if (!SendAll(socket_, bytes)) attached_ = false;
  }

  // No more lines: Korvu closes the console once it has answered the last.
  void EndInput() {
    input_open_ = false;
    shutdown(socket_, SHUT_WR);
  }

 private:
  void TakeSignals(bool* interrupted) {
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGINT && interrupted != nullptr) {
        *interrupted = true;
      } else {
        attached_ = false;
      }
    }
  }

  void Receive() {
    char buffer[65536];
    const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    if (n > 0) {
      const std::string_view text(buffer, static_cast<size_t>(n));
      if (received_.size() < sizeof ConsoleRefused) received_.append(text);
      show_(text);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      attached_ = false;
      if (received_.starts_with(ConsoleRefused)) status_ = 1;
    }
  }

  const int socket_;
  const int signal_fd_;
  Notes& notes_;
  std::function<void(std::string_view)> show_ = WriteAll;
  bool attached_ = true;
  bool input_open_ = true;
  int status_ = 0;
  std::string received_;  // the start of what Korvu sent, to tell a refusal
};

// The terminal's line editor (libedit), reading its keys through the
// session, so that what Korvu sends is shown while a line is typed: the line
// being typed is cleared, the text written, and the prompt and the line
// drawn again below it.
class LineEditor {
 public:
  explicit LineEditor(Session& session) : session_(session) {
    editor_ = el_init("korvu-console", stdin, stdout, stderr);
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, &LineEditor::PromptOf);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_GETCFN, &LineEditor::ReadKey);
    session_.ShowThrough([this](std::string_view text) { Show(text); });
  }
  ~LineEditor() {
    session_.ShowThrough(WriteAll);
    el_end(editor_);
    history_end(history_);
    WriteAll("\n");
  }
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // The next line typed, without its line feed; nothing at Ctrl-D or once
  // the console is detached.
  std::optional<std::string> Line() {
    int count = 0;
    const char* line = el_gets(editor_, &count);
    if (line == nullptr || count <= 0 || !session_.attached()) return std::nullopt;
    std::string typed(line, static_cast<size_t>(count));
    if (!typed.empty() && typed.back() == '\n') typed.pop_back();
    if (!typed.empty()) {
      HistEvent event;
      history(history_, &event, H_ENTER, typed.c_str());
    }
    return typed;
  }

 private:
  static LineEditor& Of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<LineEditor*>(self);
  }
  static const char* PromptOf(EditLine*) { return Prompt; }

  // One key for the editor: 1 and the character, 0 at the end. A Ctrl-C
  // gives the editor ^U, which drops the line typed so far.
  static int ReadKey(EditLine* editor, wchar_t* key) {
    LineEditor& self = Of(editor);
    for (;;) {
      bool interrupted = false;
      if (!self.session_.AwaitInput(STDIN_FILENO, &interrupted)) return 0;
      if (interrupted) {
        *key = L'\x15';
        return 1;
      }
      char byte;
      const ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return 0;
      const size_t got = mbrtowc(key, &byte, 1, &self.shift_);
      if (got == static_cast<size_t>(-2)) continue;  // more bytes of one character
      if (got == static_cast<size_t>(-1)) {
        self.shift_ = std::mbstate_t{};
        continue;  // no character: dropped
      }
      if (got == 0) *key = L'\0';
      return 1;
    }
  }

  void Show(std::string_view text) {
    WriteAll("\r\x1b[K");
    WriteAll(text);
    el_set(editor_, EL_REFRESH);
  }

  Session& session_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  std::mbstate_t shift_{};
};

int Run(const std::string& dir) {
  std::setlocale(LC_ALL, "");
  std::string problem;
  UniqueFd socket_fd = Attach(dir, problem);
  if (!socket_fd.valid()) {
    std::fprintf(stderr, "korvu-console: no Korvu serves %s (%s)\n", EscapedText(dir).c_str(),
                 problem.c_str());
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const UniqueFd signal_fd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));

  Notes notes;
  Event quit;
  std::thread watcher([&] { WatchBoard(dir, quit, notes); });
  Session session(socket_fd.get(), signal_fd.get(), notes);

  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    LineEditor editor(session);
    while (const std::optional<std::string> line = editor.Line()) session.Send(*line + "\n");
  } else {
    // Not a terminal: the bytes go as they come; Korvu makes the lines.
    while (session.AwaitInput(STDIN_FILENO)) {
      char buffer[65536];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      session.Send(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }
  if (session.attached()) {
    session.EndInput();
    while (session.AwaitInput(-1)) {
    }
  }
  quit.Raise();
  watcher.join();
  return session.status();
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}

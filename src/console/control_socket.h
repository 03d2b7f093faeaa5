// The control socket of a serving Korvu (korvu --serve): korvu.sock in the
// working directory, where operators attach consoles from any terminal
// (korvu-console, or any program that speaks lines over a stream socket).
//
// Every connection is a console. Its lines go, whole and in the order they
// end, into one queue that the console thread takes them from and dispatches
// each, as it would a line of standard input, with the line rules of
// console/line_reader.h held per console. What the dispatcher answers goes
// to the console that typed the line; every other text of the console
// (the workers' traces) goes to all of them; both go to standard output
// too, which keeps a line for each console that attaches or leaves and for
// each line typed, with who typed it: the audit trail.
//
// Who may attach is checked by the peer's credentials: the server's own
// user, root, and the members of the socket's group (mode 0660). Anyone
// else, and anyone past the 16th console, is told so in one line and
// closed. A console that stops reading is dropped once ConsoleQueueBytes
// wait for it; the others are never slowed.
//
// Threads: one thread of its own (the consoles' thread) accepts, reads and
// writes every console and blocks only in its poll. Reply and Broadcast are
// called from any thread, through ConsolePrint. The console thread takes the
// lines (TakeLine) and tells the consoles of the end (Stopping, from
// whichever thread takes the first signal). `mutex_` is taken last: nothing
// else is locked while it is held, and nothing is printed under it.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/event.h"
#include "base/mutex.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "console/line_reader.h"

namespace korvu {

// How many consoles may be attached at once.
constexpr int MaxConsoles = 16;

class ControlSocket final : public AttachedConsoles {
 public:
  // One line a console typed, and who typed it.
  struct Typed {
    int console = 0;  // its number, from 1 in the order they attached
    uid_t uid = 0;
    std::string user;  // the uid's name, or its number when it has none
    LineRead read = LineRead::Line;
    std::string line;  // Line: the line, as the line rules hand it on
  };

  // Makes korvu.sock, owned by the group `group`, and listens on it. A
  // socket of that name is a dead Korvu's (the caller holds the directory's
  // lock) and is replaced; anything else of that name is never touched.
  // Null, with `problem` saying why, when the socket cannot be made.
  static std::unique_ptr<ControlSocket> Open(gid_t group, std::string& problem);

  // Stops the consoles' thread and removes the socket.
  ~ControlSocket() override;
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // Starts the consoles' thread; false when no thread can be started.
  bool Start();
  // Ends the consoles' thread, once what waits for each console has been
  // offered to it once more: for the end, before JoinThreads.
  void Stop();

  // The console thread's side. LinesFd() is readable once a line waits;
  // TakeLine gives the oldest line, or nothing once none waits.
  int LinesFd() const { return lines_ready_.fd(); }
  std::optional<Typed> TakeLine() EXCLUDES(mutex_);
  // The line taken last from `console` has been dispatched and answered.
  void Answered(int console) EXCLUDES(mutex_);

  // The input has ended: every console is told that Korvu finishes the
  // accepted work, and no line is taken any more.
  void Stopping() EXCLUDES(mutex_);

  void Reply(int console, std::string_view text) override EXCLUDES(mutex_);
  void Broadcast(std::string_view text) override EXCLUDES(mutex_);

 private:
  struct Console;

  ControlSocket(UniqueFd listener, gid_t group, dev_t dev, ino_t ino);
  void Serve() EXCLUDES(mutex_);
  // Accepts every connection that waits; the journal's lines for them are
  // added to `journal`, to be printed once `mutex_` is released.
  void Accept(std::string& journal) EXCLUDES(mutex_);
  // Reads what `console` has sent; false once it has gone.
  bool Read(Console& console) REQUIRES(mutex_);
  // Writes what waits for `console` as far as it takes it now; false once it
  // cannot be written to any more.
  static bool Write(Console& console);
  void Queue(Console& console, std::string_view text) REQUIRES(mutex_);

  UniqueFd listener_;
  const gid_t group_;
  const dev_t dev_;  // the socket file's identity, so that only it is removed
  const ino_t ino_;
  Event lines_ready_;
  Event wake_;  // output added, or the end asked for
  std::optional<JoinedThread> thread_;

  Mutex mutex_;
  std::deque<std::unique_ptr<Console>> consoles_ GUARDED_BY(mutex_);
  std::deque<Typed> lines_ GUARDED_BY(mutex_);
  int attached_ever_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool quit_ GUARDED_BY(mutex_) = false;
};

}  // namespace korvu

// The console: standard output, shared by the dispatcher's replies and the
// workers' traces. Each text is written whole and in the order printed,
// because the console may be a pipe or a file that an operator's log follows.
//
// While the server runs, its texts go through one ConsoleOutput: a bounded
// queue that one writer drains without blocking, so that a console whose
// reader has paused (a stopped terminal, a stuck front end) holds no thread.
// Before one is attached (in-process tests, the program's arguments) every
// text is written at once. Once the reader of a pipe has gone away, every
// text is dropped (the process ignores SIGPIPE), and Korvu goes on serving.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/event.h"
#include "base/mutex.h"
#include "base/unique_fd.h"

namespace korvu {

void ConsolePrint(std::string_view text);

// A reply or trace printed as a line: `text` and one more line feed. Most of
// the console's texts end in a line feed of their own, so an empty line
// follows them.
void ConsoleLine(std::string_view text);

// A note for the operator on standard error (a file that cannot be written),
// in order with the console's other texts.
void ConsoleError(std::string_view text);

// What the console's queue holds at most while its reader stays away: about
// an hour of a busy print room's replies and traces, and little memory.
constexpr size_t ConsoleQueueBytes = size_t{1} << 20;

// Writes to `fd` that never wait for a reader: `fd` itself when its writes
// cannot wait (a regular file, a block device) or it does not block already;
// otherwise the same file opened anew without blocking (a pipe, a terminal),
// so that whoever shares `fd` keeps blocking writes; failing that, `fd` made
// non-blocking, and blocking again when this goes.
class NonBlockingWrites {
 public:
  explicit NonBlockingWrites(int fd);
  ~NonBlockingWrites();
  NonBlockingWrites(const NonBlockingWrites&) = delete;
  NonBlockingWrites& operator=(const NonBlockingWrites&) = delete;

  int fd() const { return reopened_.valid() ? reopened_.get() : fd_; }

 private:
  int fd_;
  UniqueFd reopened_;
  int restore_flags_ = -1;  // the flags to give `fd_` back; -1: unchanged
};

// The queue of the console's texts and its writer.
//
// Any thread adds texts; one thread at a time (the writer) drains them. A
// text that would carry the queue past `bound` is dropped whole, and so is
// every later one until the queue has drained: then the writer says on `err`
// how many were dropped, at the place of the gap, and takes texts again.
// Once `out` has no reader (EPIPE) every text is dropped without a word.
class ConsoleOutput {
 public:
  // Writes to `out`, and the note of dropped texts to `err`, without
  // blocking (see NonBlockingWrites).
  ConsoleOutput(int out, int err, size_t bound = ConsoleQueueBytes);
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  enum class Stream { Out, Err };

  // Writes `text` to `stream` at once when nothing waits before it, as far as
  // the console takes it without waiting, and queues the rest; queues it
  // whole, or drops it whole, otherwise. Never blocks on the console.
  void Add(std::string_view text, Stream stream = Stream::Out) EXCLUDES(mutex_);

  // False when the queue has no wake-up; it is then not to be attached.
  bool valid() const { return wake_.valid(); }

  // The writer's side, for one thread at a time. WakeFd() is readable once a
  // text has been added to an empty queue. PollFd() is the descriptor to wait
  // on for POLLOUT, -1 while nothing waits to be written. Drain() resets the
  // wake-up and writes what the console takes now. Drained(): nothing is left
  // to write (or nobody reads it any more).
  int WakeFd() const { return wake_.fd(); }
  int PollFd() EXCLUDES(mutex_);
  void Drain() EXCLUDES(mutex_);
  bool Drained() EXCLUDES(mutex_);

 private:
  struct Text {
    int fd;  // out_ or err_
    std::string bytes;
  };

  // Moves the next text into `current_`, queueing the note of a gap first
  // when the queue has drained after drops. False when there is none.
  bool TakeNext() REQUIRES(mutex_);

  const size_t bound_;
  NonBlockingWrites out_;
  NonBlockingWrites err_;
  Event wake_;

  // Taken last: nothing is locked while it is held.
  Mutex mutex_;
  std::deque<Text> queue_ GUARDED_BY(mutex_);
  size_t bytes_ GUARDED_BY(mutex_) = 0;  // queued, and left of current_
  bool dropping_ GUARDED_BY(mutex_) = false;
  long long dropped_ GUARDED_BY(mutex_) = 0;
  bool reader_gone_ GUARDED_BY(mutex_) = false;
  // The writer has taken a text and not yet written all of it: a new text
  // must queue behind it.
  bool writer_holds_ GUARDED_BY(mutex_) = false;

  // The writer's own: the text being written, what is left of it.
  Text current_;
  size_t written_ = 0;
};

// Sends every later ConsolePrint through `output`, or writes each at once
// again for nullptr. The owner keeps `output` alive until it detaches it.
void AttachConsoleOutput(ConsoleOutput* output);

// The consoles attached to a serving Korvu (console/control_socket.h), which
// get the console's texts besides standard output: the reply to a line goes
// to the console that typed it, every other text to all of them. Both are
// called from any thread and never block.
class AttachedConsoles {
 public:
  virtual ~AttachedConsoles() = default;
  virtual void Reply(int console, std::string_view text) = 0;
  virtual void Broadcast(std::string_view text) = 0;
};

// Sends every later ConsolePrint to `consoles` as well, or to standard
// output alone again for nullptr. The owner keeps `consoles` alive until it
// detaches them.
void AttachConsoles(AttachedConsoles* consoles);

// While one lives, the texts the calling thread prints are the replies to a
// line of console `console` (a number from 1), sent to it alone of the
// attached consoles. The console thread holds one while it dispatches a line.
class ReplyingTo {
 public:
  explicit ReplyingTo(int console);
  ~ReplyingTo();
  ReplyingTo(const ReplyingTo&) = delete;
  ReplyingTo& operator=(const ReplyingTo&) = delete;

 private:
  int previous_;
};

// Writes `text` to standard output alone, never to an attached console: the
// journal's own lines (who attached, who typed what).
void JournalPrint(std::string_view text);

}  // namespace korvu

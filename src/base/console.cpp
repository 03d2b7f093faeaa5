#include "base/console.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace korvu {
namespace {
// Taken last: nothing is locked while it is held.
Mutex console_writes;
// The reader of standard output has gone away (the write failed with EPIPE):
// every later text is dropped.
bool reader_gone GUARDED_BY(console_writes) = false;

std::atomic<ConsoleOutput*> attached{nullptr};
std::atomic<AttachedConsoles*> consoles{nullptr};
// The console the calling thread replies to; 0: none, its texts go to all.
thread_local int replying_to = 0;

// Writes `text` to standard error at once, before a queue is attached.
void ErrorAtOnce(std::string_view text) {
  MutexLock guard(console_writes);
  // A note that cannot be written has nowhere else to go.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
}

// Writes `text` to standard output at once, before a queue is attached.
void PrintAtOnce(std::string_view text) {
  MutexLock guard(console_writes);
  if (reader_gone) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return;
  }
  // A text that could not be written is dropped whole, so that it is not
  // written again before the next one. A console that has no reader any more
  // never gets one back; any other error may pass, and the next text is tried.
  reader_gone = errno == EPIPE;
  __fpurge(stdout);
  std::clearerr(stdout);
}

std::string GapNote(long long dropped) {
  return "lines dropped while the console was not read: " + std::to_string(dropped) + "\n";
}
}  // namespace

void JournalPrint(std::string_view text) {
  if (ConsoleOutput* output = attached.load()) {
    output->Add(text);
  } else {
    PrintAtOnce(text);
  }
}

void ConsoleError(std::string_view text) {
  if (ConsoleOutput* output = attached.load()) {
    output->Add(text, ConsoleOutput::Stream::Err);
  } else {
    ErrorAtOnce(text);
  }
}

void ConsolePrint(std::string_view text) {
  JournalPrint(text);
  if (AttachedConsoles* to = consoles.load()) {
    if (replying_to != 0) {
      to->Reply(replying_to, text);
    } else {
      to->Broadcast(text);
    }
  }
}

void AttachConsoles(AttachedConsoles* attached_consoles) { consoles.store(attached_consoles); }

ReplyingTo::ReplyingTo(int console) : previous_(std::exchange(replying_to, console)) {}
ReplyingTo::~ReplyingTo() { replying_to = previous_; }

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  ConsolePrint(line);
}

void AttachConsoleOutput(ConsoleOutput* output) { attached.store(output); }

NonBlockingWrites::NonBlockingWrites(int fd) : fd_(fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
  // A pipe or terminal opened anew is a file description of its own, so its
  // flag leaves the blocking writes of the shell or terminal that shares `fd`
  // as they are. The pipe of another user does not open (EACCES).
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd again(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st_again;
  if (again.valid() && fstat(again.get(), &st_again) == 0 && st_again.st_dev == st.st_dev &&
      st_again.st_ino == st.st_ino) {
    reopened_ = std::move(again);
    return;
  }
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) restore_flags_ = flags;
}

NonBlockingWrites::~NonBlockingWrites() {
  // Nothing is left to do when the flags cannot be given back.
  if (restore_flags_ >= 0) fcntl(fd_, F_SETFL, restore_flags_);
}

ConsoleOutput::ConsoleOutput(int out, int err, size_t bound)
    : bound_(bound), out_(out), err_(err) {}

void ConsoleOutput::Add(std::string_view text, Stream stream) {
  const int fd = stream == Stream::Err ? err_.fd() : out_.fd();
  bool was_empty;
  {
    MutexLock guard(mutex_);
    // Standard error may have a reader still (a journal) when the console's
    // has gone.
    if (reader_gone_ && stream == Stream::Out) return;
    // Nothing waits before it: the text goes out at once, as far as the
    // console takes it without waiting, and only a rest is queued. A line
    // then costs one write and wakes no writer.
    if (queue_.empty() && !dropping_ && !writer_holds_) {
      for (;;) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n > 0) text.remove_prefix(static_cast<size_t>(n));
        if (text.empty()) return;
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // As in Drain: the rest is dropped, and a console without a reader
        // never gets one back.
        reader_gone_ = n < 0 && errno == EPIPE && stream == Stream::Out;
        return;
      }
    }
    if (dropping_ || bytes_ + text.size() > bound_) {
      dropping_ = true;
      ++dropped_;
      return;
    }
    was_empty = queue_.empty();
    queue_.push_back(Text{fd, std::string(text)});
    bytes_ += text.size();
  }
  if (was_empty) wake_.Raise();
}

bool ConsoleOutput::TakeNext() {
  written_ = 0;
  writer_holds_ = true;
  if (!queue_.empty()) {
    current_ = std::move(queue_.front());
    queue_.pop_front();
    bytes_ -= current_.bytes.size();
    return true;
  }
  if (dropping_) {
    current_ = Text{err_.fd(), GapNote(dropped_)};
    dropping_ = false;
    dropped_ = 0;
    return true;
  }
  current_ = Text{};
  writer_holds_ = false;
  return false;
}

int ConsoleOutput::PollFd() {
  if (written_ < current_.bytes.size()) return current_.fd;
  MutexLock guard(mutex_);
  return TakeNext() ? current_.fd : -1;
}

bool ConsoleOutput::Drained() {
  if (written_ < current_.bytes.size()) return false;
  MutexLock guard(mutex_);
  return queue_.empty() && !dropping_;
}

void ConsoleOutput::Drain() {
  wake_.Reset();
  for (;;) {
    if (written_ == current_.bytes.size()) {
      MutexLock guard(mutex_);
      if (!TakeNext()) return;
    }
    const std::string& bytes = current_.bytes;
    const ssize_t n = write(current_.fd, bytes.data() + written_, bytes.size() - written_);
    if (n > 0) {
      written_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The rest of a text that could not be written is dropped, so that the
    // next one is not cut. A console that has no reader any more never gets
    // one back; any other error may pass, and the next text is tried.
    if (n < 0 && errno == EPIPE && current_.fd == out_.fd()) {
      MutexLock guard(mutex_);
      reader_gone_ = true;
      queue_.clear();
      bytes_ = 0;
      dropping_ = false;
      writer_holds_ = false;
    }
    written_ = bytes.size();
  }
}

}  // namespace korvu

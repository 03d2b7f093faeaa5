/*
 * Serves the attached consoles of a Unix socket on one thread, which polls a wake event, the
 * listener and the consoles. Read turns their bytes into lines on a shared queue; the dispatching
 * side takes these with TakeLine, replies through Reply or Broadcast, and reports each line done
 * with Answered. Reply and Broadcast only queue text under mutex_ and raise wake_; the sending is
 * left to Serve. Open comes first, then Start; Stop, which the destructor also runs, joins the
 * thread.
 */
#include "console/control_socket.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/figures.h"

namespace korvu {

// One attached console. While the thread runs, an entry leaves consoles_ only in the sweep of
// Serve; other methods just mark it dropped. So no descriptor is closed while poll, which runs
// without mutex_, still waits on it.
struct ControlSocket::Console {
  int number = 0;
  UniqueFd fd;
  uid_t uid = 0;
  std::string user;
  LineAssembler lines;
  bool reading = true;      // its input has not ended
  int lines_waiting = 0;    // typed and not yet dispatched
  std::string pending;      // what waits to be written to it
  bool dropped = false;     // to be closed at the thread's next pass
  bool overflowed = false;  // dropped because it did not read what it was sent
};

namespace {

constexpr size_t ReadPiece = size_t{64} * 1024;

std::string NameOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The lookup returns 0 with a null result when the user has no entry, so both are checked. The
  // name points into buffer and is copied out by the return.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// The server's own user, root, and the members of `group`: its primary
// group or one of the groups the user database gives it.
bool MayAttach(const ucred& peer, const std::string& user, gid_t group) {
  if (peer.uid == geteuid() || peer.uid == 0 || peer.gid == group) return true;
  // When 64 entries are too few, getgrouplist fails and sets count to the number needed. For a
  // user in 200 groups the second try therefore allocates 200. If that fails too, the peer is
  // refused.
  int count = 64;
  for (int tries = 0; tries < 2; ++tries) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), peer.gid, groups.data(), &count) >= 0) {
      for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group) return true;
      }
      return false;
    }
  }
  return false;
}

std::string Who(const ucred& peer, const std::string& user) {
  return "uid " + std::to_string(peer.uid) + " " + user;
}

// Tells a refused peer why, as far as it takes it at once, and closes it.
void Refuse(UniqueFd fd, std::string_view why) {
  if (send(fd.get(), why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return;
}

}  // namespace

std::unique_ptr<ControlSocket> ControlSocket::Open(gid_t group, std::string& problem) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link of this name is judged as itself and stops
  // the start instead of being replaced.
  if (lstat(ControlSocketFile, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      problem = std::string(ControlSocketFile) +
                " is not a socket; Korvu does not serve beside it (remove it first)";
      return nullptr;
    }
    // A dead Korvu's: this one holds the directory's lock.
    if (unlink(ControlSocketFile) != 0) {
      problem = std::string("cannot replace ") + ControlSocketFile + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) {
    problem = std::string("cannot make a socket: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, ControlSocketFile, sizeof ControlSocketFile);
  // Never open to others, not even for the moment before its mode is set.
  const mode_t mask = umask(0117);
  // Under the mask 0117 the file is made with mode 0777 & ~0117 = 0660. The mask belongs to the
  // whole process, so the old one returns right after bind, whose errno is kept aside for the
  // message.
  const int bound =
      bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  umask(mask);
  if (bound != 0) {
    problem = std::string("cannot make ") + ControlSocketFile + ": " + std::strerror(bind_error);
    return nullptr;
  }
  // Used once bind has made the file, so a failed Open leaves no socket behind. The message is
  // built before unlink can overwrite errno.
  const auto fail = [&problem](const char* what) {
    problem = std::string("cannot ") + what + " " + ControlSocketFile + ": " + std::strerror(errno);
    unlink(ControlSocketFile);
    return nullptr;
  };
  // An owner of -1 leaves the owner as it is; only the group changes.
  if (chown(ControlSocketFile, static_cast<uid_t>(-1), group) != 0) {
    return fail(("give the group " + GroupName(group) + " to").c_str());
  }
  if (chmod(ControlSocketFile, 0660) != 0) return fail("set the mode of");
  if (listen(listener.get(), MaxConsoles) != 0) return fail("listen on");
  if (lstat(ControlSocketFile, &st) != 0) return fail("look at");
  return std::unique_ptr<ControlSocket>(
      new ControlSocket(std::move(listener), group, st.st_dev, st.st_ino));
}

ControlSocket::ControlSocket(UniqueFd listener, gid_t group, dev_t dev, ino_t ino)
    : listener_(std::move(listener)), group_(group), dev_(dev), ino_(ino) {}

// Stop comes first, since the thread uses the members until it is joined. The device and inode
// noted by Open must still match, so a file that has since taken this name is left in place.
ControlSocket::~ControlSocket() {
  Stop();
  struct stat st;
  if (lstat(ControlSocketFile, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    unlink(ControlSocketFile);
  }
}

bool ControlSocket::Start() {
  if (!lines_ready_.valid() || !wake_.valid()) return false;
  thread_.emplace(StartJoinedThread([this] { Serve(); }));
  return thread_->started();
}

// quit_ is set before the event is raised, so the thread finds it at the start of its next pass.
// After a first Stop, a second has nothing left to join.
void ControlSocket::Stop() {
  {
    MutexLock guard(mutex_);
    quit_ = true;
  }
  wake_.Raise();
  if (thread_) thread_->Join();
}

// Hands out one line per call, in order of arrival. The event stays raised until a call finds the
// queue empty, so a caller that polls is woken again while lines remain. Read adds lines and
// raises the event under the same mutex, so the reset cannot hide a new line.
std::optional<ControlSocket::Typed> ControlSocket::TakeLine() {
  MutexLock guard(mutex_);
  if (lines_.empty()) {
    // A line added after this raises the event again.
    lines_ready_.Reset();
    return std::nullopt;
  }
  Typed typed = std::move(lines_.front());
  lines_.pop_front();
  return typed;
}

// Call this after the Reply to the line: once the input has ended, the count is 0 and nothing is
// pending, the console is closed and later text finds no one.
void ControlSocket::Answered(int console) {
  {
    MutexLock guard(mutex_);
    for (const auto& each : consoles_) {
      // Stopping may have zeroed the count while this line was being handled. Going to -1 would
      // keep the console from ever counting as done.
      if (each->number == console && each->lines_waiting > 0) --each->lines_waiting;
    }
  }
  // A console whose input has ended is closed once its last line has been
  // answered; the thread's next pass sees to it.
  wake_.Raise();
}

void ControlSocket::Stopping() {
  {
    MutexLock guard(mutex_);
    if (stopping_) return;
    stopping_ = true;
    lines_.clear();
    // The cleared lines will get no Answered, so their counts go too; otherwise a console whose
    // input has ended would wait for them.
    for (const auto& console : consoles_) console->lines_waiting = 0;
  }
  ConsolePrint("korvu: stopping: finishing the accepted work\n");
}

// Text for a console that has gone is dropped silently.
void ControlSocket::Reply(int console, std::string_view text) {
  MutexLock guard(mutex_);
  for (const auto& each : consoles_) {
    if (each->number == console) Queue(*each, text);
  }
}

void ControlSocket::Broadcast(std::string_view text) {
  MutexLock guard(mutex_);
  for (const auto& each : consoles_) Queue(*each, text);
}

// The caller holds mutex_. Text is queued whole or not at all: if it would exceed the limit, the
// console is marked for closing, so one that does not read never blocks the sender. wake_ makes
// the thread poll again, now for POLLOUT.
void ControlSocket::Queue(Console& console, std::string_view text) {
  if (console.dropped) return;
  if (console.pending.size() + text.size() > ConsoleQueueBytes) {
    console.dropped = true;
    console.overflowed = true;
  } else {
    console.pending += text;
  }
  wake_.Raise();
}

// Sends what the socket takes at once and keeps the rest: if 6 of 10 bytes go out, 4 stay in
// pending. A full socket still returns true; false means that the connection failed. MSG_NOSIGNAL
// turns a closed peer into an error instead of SIGPIPE.
bool ControlSocket::Write(Console& console) {
  while (!console.pending.empty()) {
    const ssize_t n = send(console.fd.get(), console.pending.data(), console.pending.size(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    console.pending.erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Runs with mutex_ held and reads until the socket has nothing more, which does not block because
// the descriptor is non-blocking.
bool ControlSocket::Read(Console& console) {
  char buffer[ReadPiece];
  for (;;) {
    const ssize_t n = read(console.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    LineAssembler::Lines lines;
    if (n > 0) {
      lines = console.lines.Add(std::string_view(buffer, static_cast<size_t>(n)));
    } else {
      // Its end (or an error, which ends it as well): a last line without a
      // line feed is a line like any other.
      lines = console.lines.Finish();
      console.reading = false;
    }
    // While stopping, input is still read, so that its end is noticed, but its lines are
    // discarded.
    if (!stopping_) {
      for (auto& [read, line] : lines) {
        lines_.push_back(Typed{console.number, 0, console.user, read, std::move(line)});
        lines_.back().uid = console.uid;
        ++console.lines_waiting;
      }
      if (!lines.empty()) lines_ready_.Raise();
    }
    // An orderly end returns true and leaves the console to receive its answers; an error returns
    // false and has it dropped.
    if (n <= 0) return n == 0;
  }
}

// The user and group lookups run before mutex_ is taken, so a slow one does not hold up Reply or
// TakeLine. Journal text is only collected here, for Serve to print without the lock.
void ControlSocket::Accept(std::string& journal) {
  for (;;) {
    UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EAGAIN: none waits. Anything else (no descriptor left) leaves the
      // connection waiting for the next pass.
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) continue;
    const std::string user = NameOf(peer.uid);
    if (!MayAttach(peer, user, group_)) {
      Refuse(std::move(fd),
             ConsoleRefused + Who(peer, user) + " is not in the group " + GroupName(group_) + "\n");
      journal +=
          "console refused (" + Who(peer, user) + "): not in the group " + GroupName(group_) + "\n";
      continue;
    }
    MutexLock guard(mutex_);
    if (consoles_.size() >= static_cast<size_t>(MaxConsoles)) {
      Refuse(std::move(fd),
             ConsoleRefused + std::to_string(MaxConsoles) + " consoles are attached\n");
      journal += "console refused (" + Who(peer, user) + "): " + std::to_string(MaxConsoles) +
                 " consoles attached\n";
      continue;
    }
    auto console = std::make_unique<Console>();
    // A number is not given twice, so a late Reply or Answered for a console that has gone cannot
    // reach a newer one.
    console->number = ++attached_ever_;
    console->fd = std::move(fd);
    console->uid = peer.uid;
    console->user = user;
    if (stopping_) console->pending = "korvu: stopping: finishing the accepted work\n";
    journal +=
        "console " + std::to_string(console->number) + " attached (" + Who(peer, user) + ")\n";
    consoles_.push_back(std::move(console));
  }
}

void ControlSocket::Serve() {
  std::vector<pollfd> fds;
  std::vector<int> numbers;  // the console of each entry of `fds` past the first two
  for (;;) {
    fds.clear();
    numbers.clear();
    fds.push_back(pollfd{wake_.fd(), POLLIN, 0});
    fds.push_back(pollfd{listener_.get(), POLLIN, 0});
    {
      MutexLock guard(mutex_);
      if (quit_) {
        // One last attempt without waiting: what a socket does not take now is not sent.
        for (const auto& console : consoles_) static_cast<void>(Write(*console));
        return;
      }
      for (const auto& console : consoles_) {
        short events = 0;
        if (console->reading) events |= POLLIN;
        if (!console->pending.empty()) events |= POLLOUT;
        fds.push_back(pollfd{console->fd.get(), events, 0});
        numbers.push_back(console->number);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    // Reset before the shared state is looked at again: a change made later raises the event anew,
    // and one made earlier is seen in this pass or the next.
    wake_.Reset();
    std::string journal;
    if (fds[1].revents != 0) Accept(journal);
    {
      MutexLock guard(mutex_);
      for (size_t i = 2; i < fds.size(); ++i) {
        // Matched by number, because Accept may have added consoles since fds was built. Entry 2
        // of fds belongs to numbers[0]; a new console waits for the next pass.
        for (const auto& console : consoles_) {
          if (console->number != numbers[i - 2]) continue;
          const short got = fds[i].revents;
          bool alive = true;
          if ((got & POLLIN) != 0 && console->reading) alive = Read(*console);
          // poll reports a hang-up even when not asked to. It ends the console only once its input
          // has been read to the end, so lines sent just before closing are still queued.
          if ((got & (POLLHUP | POLLERR)) != 0 && !console->reading) alive = false;
          if (alive && (got & POLLOUT) != 0) alive = Write(*console);
          if (!alive) console->dropped = true;
        }
      }
      // Consoles gone, dropped for not reading, or whose input has ended and
      // whose every line has been answered.
      for (auto it = consoles_.begin(); it != consoles_.end();) {
        Console& console = **it;
        // A client that sends one line and shuts its sending side stays until Answered takes
        // lines_waiting from 1 to 0 and the reply has gone out.
        const bool done = !console.reading && console.lines_waiting == 0 && Write(console) &&
                          console.pending.empty();
        if (!console.dropped && !done) {
          ++it;
          continue;
        }
        journal += "console " + std::to_string(console.number) + " detached (uid " +
                   std::to_string(console.uid) + " " + console.user + ")" +
                   (console.overflowed ? ": it did not read what it was sent\n" : "\n");
        it = consoles_.erase(it);
      }
    }
    // Printed once mutex_ is released, as the lock order forbids taking the console's queue under
    // the consoles' list.
    if (!journal.empty()) JournalPrint(journal);
  }
}

}  // namespace korvu

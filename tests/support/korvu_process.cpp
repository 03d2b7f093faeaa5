/*
 * Starts the korvu binary as a child with pipes for its input and output, and drives it from the
 * test. A reader thread moves what the child prints into one buffer under a mutex, and the output
 * waits sleep on its condition variable; waits on the board file and on the exit poll instead.
 * Marks are offsets into that buffer, which only grows, so a mark taken before a command separates
 * its output from what came earlier. The process is reaped once, and its status is kept for later
 * calls.
 */
#include "support/korvu_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "support/workdir.h"

namespace korvu::test {
namespace {

// A marker line for Ask(): a line that is too long, answered only by this.
const std::string AskMarker(300, 'M');
// The marker's 300 characters exceed the limit of 264, so the console answers it with this
// refusal. The text must match the console's wording exactly, or each Ask runs into its timeout.
constexpr std::string_view AskMarkerReply = "Command is too long (at most 264 characters)\n\n";

// Runs `argv` to its end; true when it exits with status 0.
bool RunsCleanly(std::vector<std::string> argv) {
  // The pointers refer into `argv`, which is this function's own copy, and are gathered before the
  // fork; execvp needs the null at the end.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit leaves without running the test program's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  int wstatus = 0;
  return waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace

std::optional<std::vector<std::string>> UnprivilegedLauncher(const std::string& dir, uid_t user) {
  // An empty launcher means that none is needed, unlike nullopt, which means that none can be had.
  if (geteuid() != 0) return std::vector<std::string>{};
  std::vector<std::string> launcher = {"setpriv", "--reuid=" + std::to_string(user),
                                       "--regid=" + std::to_string(user), "--clear-groups"};
  std::vector<std::string> probe = launcher;
  // The probe runs `test -x` as the target user, so a missing setpriv and a binary that the user
  // cannot reach both fail here, before the directory changes owner.
  probe.insert(probe.end(), {"test", "-x", KORVU_BINARY});
  if (!RunsCleanly(probe)) return std::nullopt;
  if (!RunsCleanly({"chown", "-R", std::to_string(user) + ":" + std::to_string(user), dir})) {
    return std::nullopt;
  }
  return launcher;
}

// The condition is checked before the deadline, so it runs at least once even with a zero timeout,
// and once more after the last sleep. It runs on the caller's thread.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

KorvuProcess::KorvuProcess(std::string dir, bool wait_for_banner, std::vector<std::string> launcher,
                           const std::vector<std::string>& arguments)
    : dir_(std::move(dir)) {
  // Writing to a korvu that has gone then fails with EPIPE, which Send reports, instead of ending
  // the test program by a signal.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other programs started later. If one of them inherited
  // the write end of the input pipe, CloseInput would not bring korvu its end of input. The copies
  // that dup2 makes below do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  launcher.push_back(KORVU_BINARY);
  launcher.insert(launcher.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : launcher) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // As a shell starts it: SIGPIPE as the system sets it, not ignored as here.
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // Standard error shares the output pipe, so messages on either stream land in the one
    // transcript.
    dup2(out[1], STDERR_FILENO);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the reader would never see the end of the output after
  // korvu exits.
  close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (pipe2(pause_fd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  reader_ = std::thread([this] { ReadOutput(); });
  if (wait_for_banner) {
    EXPECT_TRUE(WaitForOutput("You can input commnad\n")) << "no banner";
  }
}

KorvuProcess::~KorvuProcess() {
  // The order matters: the files are shown before the kill, the process is reaped, and the reader
  // is joined before the descriptors it polls are closed.
  DumpOnFailure();
  if (!exited_) {
    kill(pid_, SIGKILL);
    WaitForExit();
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  close(pause_fd_[0]);
  close(pause_fd_[1]);
}

void KorvuProcess::PauseOutput() {
  if (!reader_.joinable()) return;
  const char stop = 0;
  // The byte wakes the reader from poll. It is read back only after the join, since one left in
  // the pipe would stop the next reader as soon as it started.
  ASSERT_EQ(write(pause_fd_[1], &stop, 1), 1);
  reader_.join();
  char drained;
  ASSERT_EQ(read(pause_fd_[0], &drained, 1), 1);
}

void KorvuProcess::ResumeOutput() {
  if (!reader_.joinable() && stdout_fd_ >= 0) reader_ = std::thread([this] { ReadOutput(); });
}

void KorvuProcess::CloseOutput() {
  // The reader must have stopped before its descriptor is closed. Marking the output closed then
  // lets WaitForOutput and WaitForExit end without waiting for bytes that nobody will read.
  PauseOutput();
  close(stdout_fd_);
  stdout_fd_ = -1;
  std::lock_guard<std::mutex> guard(mutex_);
  output_closed_ = true;
  changed_.notify_all();
}

long KorvuProcess::UnreadOutput() const {
  int unread = 0;
  return stdout_fd_ >= 0 && ioctl(stdout_fd_, FIONREAD, &unread) == 0 ? unread : -1;
}

long KorvuProcess::UnreadInput() const {
  int unread = 0;
  return stdin_fd_ >= 0 && ioctl(stdin_fd_, FIONREAD, &unread) == 0 ? unread : -1;
}

void KorvuProcess::ReadOutput() {
  char buffer[4096];
  for (;;) {
    pollfd fds[] = {{stdout_fd_, POLLIN, 0}, {pause_fd_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the output is read, so that once a pause is seen, whatever is still in the
    // pipe stays there and counts in UnreadOutput.
    if (fds[1].revents != 0) return;
    const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    if (n <= 0) {
      output_closed_ = true;
      changed_.notify_all();
      return;
    }
    output_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
}

void KorvuProcess::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop goes on with the rest. It blocks while
    // the pipe is full and korvu does not read.
    const ssize_t n = write(stdin_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "write to korvu failed: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void KorvuProcess::SendLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  Send(text);
}

void KorvuProcess::CloseInput() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

std::string KorvuProcess::Output() {
  std::lock_guard<std::mutex> guard(mutex_);
  return output_;
}

size_t KorvuProcess::Mark() {
  std::lock_guard<std::mutex> guard(mutex_);
  return output_.size();
}

std::string KorvuProcess::OutputSince(size_t mark) {
  std::lock_guard<std::mutex> guard(mutex_);
  return mark < output_.size() ? output_.substr(mark) : std::string();
}

bool KorvuProcess::WaitForOutput(std::string_view text, size_t mark,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  const bool seen = changed_.wait_for(guard, timeout, [&] {
    // The end of the output also ends the wait. The search is therefore repeated below under the
    // same lock, to tell a match from a closed pipe.
    return (mark <= output_.size() && output_.find(text, mark) != std::string::npos) ||
           output_closed_;
  });
  const bool found = mark <= output_.size() && output_.find(text, mark) != std::string::npos;
  if (!found) {
    ADD_FAILURE() << "korvu never printed \"" << text << "\"" << (seen ? " (output closed)" : "")
                  << "; it printed since the mark:\n"
                  << (mark <= output_.size() ? output_.substr(mark) : "");
  }
  return found;
}

std::string KorvuProcess::Ask(std::string_view line) {
  const size_t mark = Mark();
  SendLine(line);
  SendLine(AskMarker);
  if (!WaitForOutput(AskMarkerReply, mark)) return "<no answer>";
  const std::string since = OutputSince(mark);
  // Whatever was printed between the mark and the marker's refusal is the answer; a line that
  // prints nothing gives an empty string. Output from korvu's other work in that span is included.
  return since.substr(0, since.find(AskMarkerReply));
}

int KorvuProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls return the kept status. The flag also keeps
  // Kill from signalling a process number that the system may have given to another process.
  if (exited_) return exit_status_;
  int wstatus = 0;
  const bool done = WaitFor(
      [&] {
        const pid_t r = waitpid(pid_, &wstatus, WNOHANG);
        return r == pid_;
      },
      timeout);
  if (!done) return -1;
  exited_ = true;
  exit_status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Whatever it printed before its exit is read to the pipe's end, so that
  // the output a test reads next is all of it.
  if (reader_.joinable()) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The wait has a bound because the pipe stays open as long as any process holds its write end.
    changed_.wait_for(guard, std::chrono::seconds(5), [this] { return output_closed_; });
  }
  return exit_status_;
}

void KorvuProcess::Kill(int signal_number) {
  if (!exited_) kill(pid_, signal_number);
}

long KorvuProcess::StatusField(std::string_view field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // strtol skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB" gives
    // 5120.
    if (line.starts_with(prefix)) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

std::string KorvuProcess::Board() const { return ReadFile(dir_ + "/DisplayContent.txt"); }

bool KorvuProcess::WaitForBoard(const std::function<bool(const std::string&)>& condition,
                                std::chrono::milliseconds timeout) {
  // Declared outside the condition so that the failure message shows the last content tested.
  std::string board;
  const bool ok = WaitFor(
      [&] {
        board = Board();
        return condition(board);
      },
      timeout);
  if (!ok) ADD_FAILURE() << "the board never matched; last seen:\n" << board;
  return ok;
}

void KorvuProcess::DumpOnFailure() {
  if (!::testing::Test::HasFailure()) return;
  std::cerr << "---- korvu transcript ----\n"
            << Output() << "\n---- files in " << dir_ << " ----\n";
  for (const std::string& name : ListDir(dir_)) {
    const std::string path = dir_ + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, and only regular files are opened: opening a FIFO
    // without a writer would block the dump.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 4096) {
      std::cerr << "[" << name << "]\n" << ReadFile(path) << "\n";
    } else {
      std::cerr << "[" << name << "] (not shown)\n";
    }
  }
}

}  // namespace korvu::test

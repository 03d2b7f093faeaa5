// Runs the real korvu binary for black-box tests: in its own working
// directory, with piped standard input and output, and a reader thread that
// collects everything it prints. Nothing here sleeps and hopes: every wait is
// for a condition, under a deadline, and reports what it saw when it fails.
//
// When the test has failed, the destructor prints the transcript and the
// files of the working directory before it kills the process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvu::test {

using namespace std::chrono_literals;

// Deadline for waits that should end at once on a sound program; generous so
// that sanitizer builds on a small machine pass too.
constexpr std::chrono::milliseconds DefaultWait = 20s;

// Polls `condition` until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = DefaultWait);

// A launcher for KorvuProcess under which file modes and limits bind korvu:
// nothing when the tests run unprivileged; as root, setpriv to the user and
// group `user` (65534 unless a test needs a user of its own), after handing
// `dir` and everything in it to that user. No value when root has no such
// way (no setpriv, or the user cannot run the korvu binary).
std::optional<std::vector<std::string>> UnprivilegedLauncher(const std::string& dir,
                                                             uid_t user = 65534);

// Threads of a korvu process that are not Korvu's own: the ThreadSanitizer
// runtime starts one with the first thread the program starts.
#if defined(__SANITIZE_THREAD__)
constexpr long RuntimeThreads = 1;
#else
constexpr long RuntimeThreads = 0;
#endif

class KorvuProcess {
 public:
  // Starts korvu in `dir`, with `arguments`, and waits for its banner. A
  // `launcher` (a command and its arguments, such as setpriv's) runs korvu
  // in its stead.
  explicit KorvuProcess(std::string dir, bool wait_for_banner = true,
                        std::vector<std::string> launcher = {},
                        const std::vector<std::string>& arguments = {});
  ~KorvuProcess();
  KorvuProcess(const KorvuProcess&) = delete;
  KorvuProcess& operator=(const KorvuProcess&) = delete;

  // Writes `line` and a line feed to its standard input.
  void SendLine(std::string_view line);
  // Writes raw bytes.
  void Send(std::string_view bytes);
  // Closes its standard input (the end of input).
  void CloseInput();

  // Stops reading its standard output, so that the pipe fills up and korvu's
  // console writes block, as with an operator's paused terminal; and reads
  // it again. CloseOutput() stops reading for good and closes the pipe, as a
  // console that goes away does.
  void PauseOutput();
  void ResumeOutput();
  void CloseOutput();
  // The bytes korvu has written to standard output that are not read yet,
  // and the bytes sent to its standard input that it has not read yet.
  long UnreadOutput() const;
  long UnreadInput() const;

  // Everything printed so far, and the length of it as a mark.
  std::string Output();
  size_t Mark();
  std::string OutputSince(size_t mark);

  // Waits until the output after `mark` contains `text`.
  bool WaitForOutput(std::string_view text, size_t mark = 0,
                     std::chrono::milliseconds timeout = DefaultWait);

  // Sends `line` and returns exactly what the console printed for it: the
  // line is followed by a marker line whose reply is known, and everything
  // before that reply is returned. Only for lines that are answered at once
  // by the console (dispatcher replies).
  std::string Ask(std::string_view line);

  // Waits for the process to exit; its exit status, or -1 on timeout or when
  // it died by a signal.
  int WaitForExit(std::chrono::milliseconds timeout = DefaultWait);
  void Kill(int signal_number);
  pid_t pid() const { return pid_; }
  // A number field of /proc/PID/status ("Threads", "VmRSS" in kB); -1 when
  // the process or the field is gone.
  long StatusField(std::string_view field) const;
  const std::string& dir() const { return dir_; }

  // The board file of its working directory.
  std::string Board() const;
  // Waits until the board file satisfies `condition`.
  bool WaitForBoard(const std::function<bool(const std::string&)>& condition,
                    std::chrono::milliseconds timeout = DefaultWait);

 private:
  void ReadOutput();
  void DumpOnFailure();

  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int pause_fd_[2] = {-1, -1};  // a byte written here stops the reader
  bool exited_ = false;
  int exit_status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_closed_ = false;
};

}  // namespace korvu::test

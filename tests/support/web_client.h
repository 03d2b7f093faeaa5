// The black-box tests' side of korvu-web: the program on a free loopback
// port, and a client of raw sockets that can be as slow, silent or hostile
// as a test needs, from any loopback address.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvu::test {

// korvu-web on a free port of 127.0.0.1 with `args` after the --listen and
// `env` ("NAME=VALUE") added to its environment, stopped by SIGTERM at the
// end, which it must answer with status 0.
class WebProcess {
 public:
  explicit WebProcess(std::vector<std::string> args, std::vector<std::string> env = {});
  ~WebProcess();
  WebProcess(const WebProcess&) = delete;
  WebProcess& operator=(const WebProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What it wrote to standard error so far.
  std::string Errors() const;
  // A field of /proc/PID/status in KiB ("VmHWM", "VmRSS"); -1 when unread.
  long StatusKiB(const char* field) const;
  // The descriptors it has open; -1 when unread.
  int OpenDescriptors() const;
  // Sends `signal` and waits up to `timeout` for the end; its exit status,
  // or -1 when it did not end (it is then killed).
  int Stop(int signal, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool stopped_ = false;
  std::string errors_path_;
};

// A connection to 127.0.0.1:`port` from the loopback address `from`
// ("127.0.0.2" counts as another peer); `receive_buffer` > 0 shrinks its
// receive buffer. -1 when it cannot be made.
int Connect(int port, const char* from = "127.0.0.1", int receive_buffer = 0);

// Sends what it can of `bytes`; false once the peer refuses more.
bool SendAll(int sock, std::string_view bytes);

// Reads from `sock` until `done` holds for what came, the peer closes, or
// `timeout` passes.
std::string ReadUntil(int sock, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// True once the peer has closed `sock` (what it still sent is read and
// dropped), within `timeout`.
bool ClosedByPeer(int sock, std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct Reply {
  std::string status;  // "HTTP/1.1 200 OK"
  std::string head;    // the header fields
  std::string body;
  std::string text;  // all that came
};

// True once `text` holds a whole reply with a Content-Length.
bool WholeReply(const std::string& text);
Reply ParseReply(const std::string& text);

// Sends `request` on a new connection from `from` and reads the reply:
// until its length has come, or the server closes the connection.
Reply Exchange(int port, const std::string& request, const char* from = "127.0.0.1");

// GET (or `method`) of `path` with Host: 127.0.0.1 and Connection: close.
Reply Get(int port, const std::string& path, const std::string& method = "GET",
          const char* from = "127.0.0.1");

// /metrics once it holds the job log counters of `logs` printers: korvu-web
// counts each log after it serves, and shows its counters once it is counted
// whole. What the last GET brought when that does not come within the wait.
Reply CountedMetrics(int port, size_t logs);

// True once `text` holds a whole event whose data contains `fact`.
bool HasEventWith(const std::string& text, const std::string& fact);

// Replaces the board of `dir` as the server does: whole, by a rename.
void PublishBoard(const std::string& dir, const std::string& text);

}  // namespace korvu::test

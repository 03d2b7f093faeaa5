// A console attached to a serving korvu's control socket, for black-box
// tests: it sends lines and collects what korvu sends it on a reader thread
// of its own, and every wait is for a condition under a deadline.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/korvu_process.h"

namespace korvu::test {

class ConsoleClient {
 public:
  // Connects to `dir`/korvu.sock; connected() says whether it could. With
  // `read` false nothing is read, as a console that never reads.
  explicit ConsoleClient(const std::string& dir, bool read = true);
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int connect_error() const { return connect_error_; }

  // Writes `line` and a line feed; Send writes bytes as they are. False when
  // the socket takes them no more.
  bool SendLine(std::string_view line);
  bool Send(std::string_view bytes);
  // The end of this console's input (Ctrl-D at korvu-console).
  void CloseInput();

  std::string Received();
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = DefaultWait);
  // Waits until korvu has closed the connection.
  bool WaitForClose(std::chrono::milliseconds timeout = DefaultWait);

 private:
  void Read();

  int fd_ = -1;
  int connect_error_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace korvu::test

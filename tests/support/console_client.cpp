/*
 * Connects to a Unix stream socket, sends lines over it and gathers the replies on a background
 * thread. That thread appends to one buffer under a mutex and signals a condition variable, on
 * which the waiting calls sleep. The end of the connection is signalled the same way, so a wait
 * for text ends early once no more can come.
 */
#include "support/console_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvu::test {

ConsoleClient::ConsoleClient(const std::string& dir, bool read) {
  const std::string path = dir + "/korvu.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating null as well, so a length equal to the array's size is
  // refused too.
  if (path.size() >= sizeof address.sun_path) {
    connect_error_ = ENAMETOOLONG;
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The error is saved before close, which may overwrite errno.
    connect_error_ = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  if (read) reader_ = std::thread([this] { Read(); });
}

ConsoleClient::~ConsoleClient() {
  // Shutdown wakes a reader blocked in recv; the descriptor is closed only after the join, so its
  // number cannot be reused under the reader.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
}

bool ConsoleClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ConsoleClient::SendLine(std::string_view line) { return Send(std::string(line) + "\n"); }

void ConsoleClient::CloseInput() { shutdown(fd_, SHUT_WR); }

void ConsoleClient::Read() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    if (n <= 0) {
      closed_ = true;
      changed_.notify_all();
      return;
    }
    received_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
}

std::string ConsoleClient::Received() {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

bool ConsoleClient::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] {
    return received_.find(text) != std::string::npos || closed_;
  }) && received_.find(text) != std::string::npos;
}

bool ConsoleClient::WaitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] { return closed_; });
}

}  // namespace korvu::test

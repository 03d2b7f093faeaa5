/*
 * Starts korvu-web on a free loopback port and talks to it over plain TCP sockets. The constructor
 * waits for the line the server prints and takes the port from it, which the request helpers need.
 * Get builds a request for Exchange, which connects, sends, reads until WholeReply is satisfied
 * and parses what came. A socket from Connect is the caller's to close.
 */
#include "support/web_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {

WebProcess::WebProcess(std::vector<std::string> args, std::vector<std::string> env) {
  // Writing to a closed pipe or socket then fails with EPIPE instead of ending the test. The
  // setting is process-wide and passes through the exec.
  signal(SIGPIPE, SIG_IGN);
  char errors[] = "/tmp/korvu-web-errors.XXXXXX";
  const int errors_fd = mkstemp(errors);
  EXPECT_GE(errors_fd, 0);
  errors_path_ = errors;
  args.insert(args.begin(), {KORVU_WEB_BINARY, "--listen", "127.0.0.1:0"});
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(errors_fd, STDERR_FILENO);
    // Set in the child alone; putenv keeps the pointer, and `env` lives until the exec.
    for (std::string& setting : env) putenv(setting.data());
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(errors_fd);
  // "korvu-web: serving http://127.0.0.1:PORT/"
  std::string line;
  pollfd fd = {out[0], POLLIN, 0};
  char c = 0;
  // Read byte by byte, up to the newline. The timeout applies to each byte, and the end of the
  // pipe, as after a failed exec, ends the wait too.
  while (poll(&fd, 1, static_cast<int>(DefaultWait.count())) > 0 && read(out[0], &c, 1) == 1 &&
         c != '\n') {
    line += c;
  }
  close(out[0]);
  const size_t colon = line.rfind(':');
  // A line ending in ":40123/" gives 40123, as atoi stops at the slash.
  if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
  EXPECT_GT(port_, 0) << "no address line: " << line << "\n" << Errors();
}

WebProcess::~WebProcess() {
  // After an explicit Stop the child is already reaped and must not be signalled again.
  if (!stopped_) {
    EXPECT_EQ(Stop(SIGTERM, DefaultWait), 0) << "korvu-web did not end cleanly on SIGTERM\n"
                                             << Errors();
  }
  unlink(errors_path_.c_str());
}

std::string WebProcess::Errors() const { return ReadFile(errors_path_); }

long WebProcess::StatusKiB(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the key keeps a name from matching a longer one; atol skips the blanks before
    // the number and ignores the unit.
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

int WebProcess::OpenDescriptors() const {
  std::error_code error;
  std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid_) + "/fd", error);
  if (error) return -1;
  int count = 0;
  for (auto it = fds; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

// Marks the process stopped, then polls for its exit without blocking. One that outlives `timeout`
// is killed and reaped; that and a death by signal both give -1.
int WebProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  stopped_ = true;
  kill(pid_, signal);
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Connect(int port, const char* from, int receive_buffer) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (receive_buffer > 0) {
    // Set before connect, because the handshake fixes the TCP window scale.
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect from " << from;
    close(sock);
    return -1;
  }
  return sock;
}

bool SendAll(int sock, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;  // the server may close early on a refused request
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One deadline covers all the reads. The text so far comes back on a timeout, a close or an error
// as well, so the caller must check whether it is complete.
std::string ReadUntil(int sock, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {sock, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Reads and discards what arrives until the peer closes; a reset counts as closed too. A peer that
// keeps sending does not extend the deadline.
bool ClosedByPeer(int sock, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {sock, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    if (recv(sock, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

// Needs a Content-Length in the head, spelled exactly so; without one ReadUntil goes on to the
// close or the deadline. With the blank line found at 100 and a length of 5, the reply is whole at
// 109 bytes.
bool WholeReply(const std::string& text) {
  const size_t head = text.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  const size_t field = text.find("Content-Length: ");
  if (field == std::string::npos || field > head) return false;
  return text.size() - head - 4 >= std::stoul(text.substr(field + 16));
}

Reply ParseReply(const std::string& text) {
  Reply reply;
  reply.text = text;
  const size_t line = text.find("\r\n");
  const size_t head = text.find("\r\n\r\n");
  // Without a complete head only `text` is filled.
  if (line == std::string::npos || head == std::string::npos) return reply;
  reply.status = text.substr(0, line);
  reply.head = text.substr(line + 2, head - line - 2);
  reply.body = text.substr(head + 4);
  return reply;
}

Reply Exchange(int port, const std::string& request, const char* from) {
  const int sock = Connect(port, from);
  if (sock < 0) return {};
  // The result is not checked: a server that refused early may still have sent a reply.
  SendAll(sock, request);
  const std::string text = ReadUntil(sock, WholeReply);
  close(sock);
  return ParseReply(text);
}

Reply Get(int port, const std::string& path, const std::string& method, const char* from) {
  return Exchange(port,
                  method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                  from);
}

Reply CountedMetrics(int port, size_t logs) {
  Reply metrics;
  WaitFor([&] {
    metrics = Get(port, "/metrics");
    // The leading newline matches sample lines only, not the # HELP and # TYPE lines. If the wait
    // runs out, the last reply is returned as it is.
    return Occurrences(metrics.body, "\nkorvu_job_log_skipped_lines_total{") >= logs;
  });
  return metrics;
}

// Looks at the last occurrence of `fact`: the blank line after it shows that its event has arrived
// whole.
bool HasEventWith(const std::string& text, const std::string& fact) {
  const size_t at = text.rfind(fact);
  return at != std::string::npos && text.find("\n\n", at) != std::string::npos;
}

// A rename within one directory replaces the file in one step, so a reader sees the old text or
// the new, never a part.
void PublishBoard(const std::string& dir, const std::string& text) {
  const std::string temporary = dir + "/.DisplayContent.txt.by-test";
  WriteFile(temporary, text);
  ASSERT_EQ(rename(temporary.c_str(), (dir + "/DisplayContent.txt").c_str()), 0);
}

}  // namespace korvu::test

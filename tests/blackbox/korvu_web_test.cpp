// The korvu-web binary over loopback: every route, the refusals, bounded
// requests, 256 event streams at once, and clients that are slow.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/lock_holder.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using nlohmann::json;

// Replaces the board of `dir` as the server does: whole, by a rename.
void PublishBoard(const std::string& dir, const std::string& text) {
  const std::string temporary = dir + "/.DisplayContent.txt.by-test";
  WriteFile(temporary, text);
  ASSERT_EQ(rename(temporary.c_str(), (dir + "/DisplayContent.txt").c_str()), 0);
}

// korvu-web on a free loopback port, stopped by SIGTERM at the end.
class WebProcess {
 public:
  explicit WebProcess(std::vector<std::string> args) {
    args.insert(args.begin(), {KORVU_WEB_BINARY, "--listen", "127.0.0.1:0"});
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    // "korvu-web: serving http://127.0.0.1:PORT/"
    const std::string line = ReadLine();
    const size_t colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << "no address line: " << line;
  }
  ~WebProcess() {
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(), 0) << "korvu-web did not end cleanly on SIGTERM";
    close(out_);
  }

  int port() const { return port_; }
  int Wait() {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string ReadLine() {
    std::string line;
    pollfd fd = {out_, POLLIN, 0};
    char c = 0;
    while (poll(&fd, 1, static_cast<int>(DefaultWait.count())) > 0 && read(out_, &c, 1) == 1 &&
           c != '\n') {
      line += c;
    }
    return line;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

// A connection to 127.0.0.1:`port`.
int Connect(int port, int receive_buffer = 0) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) {
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return sock;
}

void SendAll(int sock, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early on a refused request
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads from `sock` until `done` holds for what came, the peer closes, or
// the deadline passes.
std::string ReadUntil(int sock, const std::function<bool(const std::string&)>& done) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + DefaultWait;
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

struct Reply {
  std::string status;  // "HTTP/1.1 200 OK"
  std::string head;    // the header fields
  std::string body;
};

// True once `text` holds a whole reply with a Content-Length.
bool WholeReply(const std::string& text) {
  const size_t head = text.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  const size_t field = text.find("Content-Length: ");
  if (field == std::string::npos || field > head) return false;
  return text.size() - head - 4 >= std::stoul(text.substr(field + 16));
}

// Sends `request` on a new connection and reads the reply: until its length
// has come, or the server closes the connection.
Reply Exchange(int port, const std::string& request) {
  const int sock = Connect(port);
  SendAll(sock, request);
  const std::string text = ReadUntil(sock, WholeReply);
  close(sock);
  Reply reply;
  const size_t line = text.find("\r\n");
  const size_t head = text.find("\r\n\r\n");
  if (line == std::string::npos || head == std::string::npos) return reply;
  reply.status = text.substr(0, line);
  reply.head = text.substr(line + 2, head - line - 2);
  reply.body = text.substr(head + 4);
  return reply;
}

Reply Get(int port, const std::string& path, const std::string& method = "GET") {
  return Exchange(
      port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

const char Printing[] =
    "2680\n88\n0\n2\nprinting\nalice\n3\n120\n1\n<img src=x onerror=alert(1)>\n1\n5\n0\n"
    "Paper is low\n  100%s sure";

TEST(WebRoutesTest, EveryRouteAndEveryRefusal) {
  TempDir root;
  const std::string east = root / "east";
  ASSERT_EQ(mkdir(east.c_str(), 0755), 0);
  WriteFile(east + "/User.txt", "alice\n");
  PublishBoard(east, Printing);
  // east is served; west's directory does not even exist.
  auto korvu = std::make_unique<LockHolder>(east);
  WebProcess web({east, "west=" + (root / "nowhere")});
  const int port = web.port();

  const Reply page = Get(port, "/");
  EXPECT_EQ(page.status, "HTTP/1.1 200 OK");
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'; script-src 'self'; "),
            std::string::npos);
  EXPECT_NE(page.body.find("<h2>east</h2>"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_NE(page.body.find("No board yet: there is no DisplayContent.txt."), std::string::npos);

  struct Route {
    const char* path;
    const char* type;
  } routes[] = {{"/app.js", "text/javascript"},
                {"/style.css", "text/css"},
                {"/api/printers", "application/json"},
                {"/api/printers/east", "application/json"},
                {"/api/printers/west", "application/json"}};
  for (const Route& route : routes) {
    const Reply reply = Get(port, route.path);
    EXPECT_EQ(reply.status, "HTTP/1.1 200 OK") << route.path;
    EXPECT_NE(reply.head.find(std::string("Content-Type: ") + route.type), std::string::npos)
        << route.path;
    EXPECT_FALSE(reply.body.empty()) << route.path;
  }
  const json all = json::parse(Get(port, "/api/printers").body);
  EXPECT_EQ(all["room"]["printing"], 1);
  EXPECT_EQ(all["printers"][0]["running"], true);
  EXPECT_EQ(all["printers"][1]["running"], false);
  EXPECT_EQ(all["printers"][0]["board"]["jobs"][1]["user"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ(all["printers"][0]["headroom"]["paper"], 85);
  const json west = json::parse(Get(port, "/api/printers/west").body);
  EXPECT_EQ(west["problem"], "there is no DisplayContent.txt");

  const Reply head = Get(port, "/", "HEAD");
  EXPECT_EQ(head.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Get(port, "/events", "HEAD").status, "HTTP/1.1 200 OK");

  for (const char* path : {"/nothing", "/api/printers/south", "/api/printers/east/x",
                           "/../User.txt", "/%2e%2e/User.txt", "/east/User.txt", "/index.html"}) {
    EXPECT_EQ(Get(port, path).status, "HTTP/1.1 404 Not Found") << path;
  }
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const Reply reply = Get(port, "/", method);
    EXPECT_EQ(reply.status, "HTTP/1.1 405 Method Not Allowed") << method;
    EXPECT_NE(reply.head.find("Allow: GET, HEAD"), std::string::npos) << method;
  }

  std::string many_fields = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 100; ++i) many_fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
  std::string endless = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  while (endless.size() < 1'000'000) endless += "X-Field: " + std::string(100, 'x') + "\r\n";
  struct Bad {
    const char* name;
    std::string request;
    const char* status;
  } bad[] = {
      {"100 header fields", many_fields + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a megabyte of header fields", endless, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a long path", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"no request line", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"an unknown method", "BREW / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Bad& b : bad) EXPECT_EQ(Exchange(port, b.request).status, b.status) << b.name;

  // Its Korvu killed, east's board still says "printing"; the page follows
  // the lock.
  korvu->Kill();
  EXPECT_TRUE(WaitFor(
      [&] { return json::parse(Get(port, "/api/printers/east").body)["running"] == false; }));
  const json stopped = json::parse(Get(port, "/api/printers").body);
  EXPECT_EQ(stopped["room"]["printing"], 0);
  EXPECT_EQ(stopped["printers"][0]["board"]["state"], "printing");
  EXPECT_NE(Get(port, "/").body.find("<span class=\"state\">STOPPED</span>"), std::string::npos);

  EXPECT_EQ(ListDir(east),
            (std::vector<std::string>{"DisplayContent.txt", "User.txt", "korvu.lock"}))
      << "korvu-web writes nothing";
}

TEST(WebArgumentsTest, NamesVersionAndUsage) {
  TempDir root;
  auto run = [&](std::vector<std::string> args) {
    std::string command = KORVU_WEB_BINARY;
    for (const std::string& arg : args) command += " '" + arg + "'";
    return system((command + " >/dev/null 2>&1").c_str());
  };
  EXPECT_EQ(WEXITSTATUS(run({"--version"})), 0);
  EXPECT_EQ(WEXITSTATUS(run({"--help"})), 0);
  EXPECT_EQ(WEXITSTATUS(run({})), 2);
  EXPECT_EQ(WEXITSTATUS(run({root / "a", root / "b/a"})), 2) << "two printers named a";
  EXPECT_EQ(WEXITSTATUS(run({"x=" + (root / "a"), "x=" + (root / "b")})), 2);
  EXPECT_EQ(WEXITSTATUS(run({"--listen", "nowhere", root / "a"})), 2);
}

// True once `text` holds a whole event whose data contains `fact`.
bool HasEventWith(const std::string& text, const std::string& fact) {
  const size_t at = text.rfind(fact);
  return at != std::string::npos && text.find("\n\n", at) != std::string::npos;
}

TEST(WebEventsTest, TwoHundredFiftySixStreamsAllGetOneChange) {
  TempDir dir;
  PublishBoard(dir.path(), "3000\n100\n0\n0\nwaiting\n");
  WebProcess web({"lab=" + dir.path()});
  constexpr int Streams = 256;
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> streams;
  std::vector<std::string> texts(Streams);
  for (int i = 0; i < Streams; ++i) {
    streams.push_back(Connect(web.port()));
    SendAll(streams.back(), request);
    texts[i] = ReadUntil(streams.back(),
                         [](const std::string& text) { return HasEventWith(text, "waiting"); });
    ASSERT_TRUE(HasEventWith(texts[i], "waiting")) << "stream " << i << ": " << texts[i];
  }
  EXPECT_NE(texts[0].find("Content-Type: text/event-stream"), std::string::npos);

  PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\nzoe-the-new-job\n1\n5\n0\n");
  for (int i = 0; i < Streams; ++i) {
    const std::string more = ReadUntil(
        streams[i], [](const std::string& text) { return HasEventWith(text, "zoe-the-new-job"); });
    EXPECT_TRUE(HasEventWith(more, "zoe-the-new-job")) << "stream " << i << ": " << more;
  }

  // The bound is 320 connections: open the rest, and the next is refused.
  for (int i = Streams; i < 320; ++i) {
    streams.push_back(Connect(web.port()));
    SendAll(streams.back(), request);
    EXPECT_TRUE(HasEventWith(
        ReadUntil(streams.back(),
                  [](const std::string& text) { return HasEventWith(text, "zoe-the-new-job"); }),
        "zoe-the-new-job"))
        << "stream " << i;
  }
  EXPECT_EQ(Get(web.port(), "/api/printers").status, "HTTP/1.1 503 Service Unavailable");
  for (const int sock : streams) close(sock);
  // Closed streams give their workers back once the server finds them gone.
  EXPECT_TRUE(WaitFor([&] { return Get(web.port(), "/api/printers").status == "HTTP/1.1 200 OK"; },
                      std::chrono::seconds(40)));
}

TEST(WebEventsTest, SlowClientsHoldUpNoOne) {
  TempDir dir;
  PublishBoard(dir.path(), "3000\n100\n0\n0\nwaiting\n");
  WebProcess web({"lab=" + dir.path()});
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  // One stream that never reads, with the smallest receive buffer, and one
  // client that sends half a request and stops.
  const int never_reads = Connect(web.port(), 1024);
  SendAll(never_reads, request);
  const int half = Connect(web.port());
  SendAll(half, "GET /api/printers HTTP/1.1\r\nHost: 127.");
  const int reader = Connect(web.port());
  SendAll(reader, request);

  // Big boards, many times: the silent stream's buffers fill up.
  const std::string message(999, 'm');
  std::string seen;
  for (int i = 1; i <= 200; ++i) {
    const std::string user = "user-" + std::to_string(i) + "-";
    PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\n" + user + "\n1\n5\n0\n" + message);
    seen = ReadUntil(reader, [&](const std::string& text) { return HasEventWith(text, user); });
    ASSERT_TRUE(HasEventWith(seen, user)) << "change " << i;
  }
  const Reply reply = Get(web.port(), "/api/printers");
  EXPECT_EQ(reply.status, "HTTP/1.1 200 OK");
  EXPECT_NE(reply.body.find("user-200-"), std::string::npos);
  close(never_reads);
  close(half);
  close(reader);
}

}  // namespace
}  // namespace korvu::test

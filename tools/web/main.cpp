// korvu-web: a read-only web monitor of one or more Korvu working directories.
//
//   korvu-web [--listen ADDR:PORT] [NAME=]DIR...
//
// Each DIR is one printer, named by its last component unless NAME= names
// it. The program watches every DIR's DisplayContent.txt with the watch and
// the parser korvu-board uses, keeps the last good board of each (marked
// stale when a later read finds none), asks DIR/korvu.lock whether its Korvu
// runs, and serves:
//
//   /                    the page: a card a printer, updated live
//   /app.js, /style.css  the page's script and style, built in
//   /events              server-sent events: the cards after every change
//   /api/printers        every printer as JSON; /api/printers/NAME one
//
// Threads: the main thread waits on the watch and on SIGINT/SIGTERM (through
// a signalfd) and rebuilds the pictures after a change; the HTTP server runs
// on a thread of its own with one worker a connection (see ConnectionQueue).
// Nothing here writes into a working directory.

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/mutex.h"
#include "base/unique_fd.h"
#include "common/board_watch.h"
#include "web_assets.h"
#include "web_render.h"

namespace korvu {
namespace {

constexpr char Help[] =
    "\n"
    "Shows the status boards of Korvu working directories on a live web page.\n"
    "\n"
    "  DIR              a working directory; the printer is named by its last component\n"
    "  NAME=DIR         a working directory shown by NAME\n"
    "  --listen A:P     the address and port to serve on (default 127.0.0.1:8631;\n"
    "                   [::1]:P for IPv6, port 0 for any free port)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Routes: / (the page), /events (server-sent events), /api/printers,\n"
    "/api/printers/NAME. It never writes into a working directory.\n";
constexpr ProgramText Program = {"korvu-web", KORVU_VERSION,
                                 "usage: korvu-web [--listen ADDR:PORT] [NAME=]DIR...\n"
                                 "       korvu-web --help | --version\n",
                                 Help};

constexpr char DefaultHost[] = "127.0.0.1";
constexpr int DefaultPort = 8631;

// Connections served at once: at least 256 live pages, each holding its event
// stream, with room beside them for the page loads. Past the bound a
// connection is answered 503 by one of a few spare workers.
constexpr size_t MaxConnections = 320;
constexpr size_t SpareWorkers = 4;
// Requests are small: a few headers and no body.
constexpr size_t MaxBody = 1024;
constexpr size_t MaxHeaders = 64;
// A client that sends or reads no byte for this long is dropped, so a slow
// one holds its own worker only, and not for ever.
constexpr time_t ReadTimeoutSeconds = 5;
constexpr time_t WriteTimeoutSeconds = 5;
constexpr time_t KeepAliveSeconds = 5;
constexpr size_t KeepAliveRequests = 100;
// An event stream with no change sends a comment this often, which also
// finds out a client that has gone.
constexpr std::chrono::seconds Heartbeat{15};
// How long a browser waits before it reconnects a dropped stream.
constexpr int RetryMilliseconds = 1000;

struct Options {
  std::string host = DefaultHost;
  int port = DefaultPort;
  std::vector<Printer> printers;
};

// The printer's name for DIR: its last component, "." and ".." resolved.
std::string NameOf(const std::string& dir) {
  std::filesystem::path path(dir);
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    name = error ? std::string() : real.filename().string();
  }
  return name;
}

bool ParseListen(std::string_view text, Options& options) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  options.host = host;
  options.port = std::stoi(port);
  return options.port <= 65535;
}

enum Option : size_t { Listen };
constexpr OptionSpec OptionSpecs[] = {{"listen", "ADDR:PORT"}};

// Takes the options and the printers of `line`; on a mistake says what is
// wrong and makes none.
std::optional<Options> TakeOptions(const CommandLine& line) {
  Options options;
  if (line.outcome != CommandLine::Outcome::Run) {
    UsageError(Program);
    return std::nullopt;
  }
  for (const GivenOption& given : line.options) {
    if (given.option == Listen && !ParseListen(given.value, options)) {
      std::fprintf(stderr, "korvu-web: --listen wants ADDR:PORT, not \"%s\"\n",
                   given.value.c_str());
      return std::nullopt;
    }
  }
  std::set<std::string> names;
  for (const std::string& operand : line.operands) {
    const std::string_view arg = operand;
    Printer printer;
    const size_t equals = arg.find('=');
    printer.view.dir = std::string(equals == std::string_view::npos ? arg : arg.substr(equals + 1));
    printer.name = equals == std::string_view::npos ? NameOf(printer.view.dir)
                                                    : std::string(arg.substr(0, equals));
    if (printer.view.dir.empty() || printer.name.empty() ||
        printer.name.find('/') != std::string::npos) {
      std::fprintf(stderr, "korvu-web: cannot name a printer after \"%s\"; use NAME=DIR\n",
                   operand.c_str());
      return std::nullopt;
    }
    if (!names.insert(printer.name).second) {
      std::fprintf(stderr, "korvu-web: two printers are named \"%s\"; use NAME=DIR\n",
                   printer.name.c_str());
      return std::nullopt;
    }
    options.printers.push_back(std::move(printer));
  }
  if (options.printers.empty()) {
    UsageError(Program);
    return std::nullopt;
  }
  return options;
}

// Everything the server sends, drawn once after each change and shared by
// every request until the next.
struct Pictures {
  unsigned long long version = 0;
  std::string page;
  std::string json;
  std::map<std::string, std::string> printer_json;  // by name
  std::string event;                                // the cards as one event
};

// The printers' views and their pictures. The main thread changes the views;
// the server's workers read the pictures and wait for the next ones.
//
// Locking: `mutex_` guards `pictures_` and `stopped_`, held only to swap or
// copy a pointer, never while drawing or writing to a client.
class Room {
 public:
  explicit Room(std::vector<Printer> printers) : printers_(std::move(printers)) { Draw(); }

  // Main thread only: the views, to refresh; then Draw() to publish them.
  std::vector<Printer>& printers() { return printers_; }
  void Draw() {
    auto next = std::make_shared<Pictures>();
    next->page = PageHtml(printers_);
    next->json = JsonText(PrintersJson(printers_));
    for (const Printer& printer : printers_) {
      next->printer_json[printer.name] = JsonText(PrinterJson(printer));
    }
    MutexLock guard(mutex_);
    next->version = pictures_ ? pictures_->version + 1 : 1;
    next->event = "id: " + std::to_string(next->version) + "\nevent: board\ndata: " +
                  JsonText({{"version", next->version}, {"html", CardsHtml(printers_)}}) + "\n\n";
    pictures_ = std::move(next);
    changed_.NotifyAll();
  }

  std::shared_ptr<const Pictures> Current() {
    MutexLock guard(mutex_);
    return pictures_;
  }

  // Waits up to `timeout` for pictures newer than version `seen`. Null once
  // the room has stopped; the current pictures when the time runs out.
  std::shared_ptr<const Pictures> Next(unsigned long long seen, std::chrono::seconds timeout) {
    MutexLock guard(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stopped_ && pictures_->version <= seen && changed_.WaitUntil(mutex_, deadline)) {
    }
    if (stopped_) return nullptr;
    return pictures_;
  }

  // Ends every event stream.
  void Stop() {
    MutexLock guard(mutex_);
    stopped_ = true;
    changed_.NotifyAll();
  }

 private:
  std::vector<Printer> printers_;
  Mutex mutex_;
  CondVar changed_;
  std::shared_ptr<const Pictures> pictures_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
};

// True on the spare workers, which answer every request 503.
thread_local bool past_the_bound = false;

// The server's workers: one a connection, up to MaxConnections at once, so
// that an event stream, which holds its worker for as long as the page is
// open, or a client that sends or reads slowly never keeps another
// connection waiting. A connection past the bound goes to the spare workers.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue() : workers_(MaxConnections), spare_(SpareWorkers) {}

  void enqueue(std::function<void()> fn) override {
    if (live_.fetch_add(1) < MaxConnections) {
      workers_.enqueue([this, fn = std::move(fn)] {
        fn();
        live_.fetch_sub(1);
      });
      return;
    }
    live_.fetch_sub(1);
    spare_.enqueue([fn = std::move(fn)] {
      past_the_bound = true;
      fn();
    });
  }

  void shutdown() override {
    workers_.shutdown();
    spare_.shutdown();
  }

 private:
  std::atomic<size_t> live_{0};
  httplib::ThreadPool workers_;
  httplib::ThreadPool spare_;
};

// A connection's socket as the HTTP library reads and writes it, with a
// budget of bytes for each request: a request line and header fields past
// MaxRequestBytes are answered 431 and the connection is closed, so that no
// client can make the server hold more than that for a request. Every read
// and write waits at most its timeout, and a wait for the next request of a
// kept-alive connection ends when the server stops.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, int stop_fd) : sock_(sock), stop_fd_(stop_fd) {}

  void StartRequest() { budget_ = MaxRequestBytes; }

  // Waits up to `seconds` for the next request; false on none, or on stop.
  bool WaitForRequest(time_t seconds) const {
    pollfd fds[2] = {{sock_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int ready = Poll(fds, 2, seconds * 1000);
    return ready > 0 && (fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN);
  }

  bool is_readable() const override { return Wait(POLLIN, ReadTimeoutSeconds); }
  bool is_writable() const override { return Wait(POLLOUT, WriteTimeoutSeconds); }

  ssize_t read(char* ptr, size_t size) override {
    if (budget_ == 0) {
      constexpr char TooLarge[] =
          "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
          "Content-Length: 0\r\n\r\n";
      write(TooLarge, sizeof TooLarge - 1);
      return -1;
    }
    if (!is_readable()) return -1;
    const ssize_t n = recv(sock_, ptr, std::min(size, budget_), 0);
    if (n > 0) budget_ -= static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Bytes of one request line and its header fields: far more than a
  // browser sends, cookies of other programs on this host included.
  static constexpr size_t MaxRequestBytes = size_t{32} * 1024;

  static int Poll(pollfd* fds, nfds_t count, time_t milliseconds) {
    for (;;) {
      const int ready = poll(fds, count, static_cast<int>(milliseconds));
      if (ready >= 0 || errno != EINTR) return ready;
    }
  }
  bool Wait(short events, time_t seconds) const {
    pollfd fd = {sock_, events, 0};
    return Poll(&fd, 1, seconds * 1000) > 0 && (fd.revents & events);
  }
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (get(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int sock_;
  int stop_fd_;
  size_t budget_ = MaxRequestBytes;
};

// The HTTP server: the library's request handling over ConnectionStream, and
// a way to stop that works whether or not its accept loop has begun.
class WebServer : public httplib::Server {
 public:
  WebServer() : stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  bool ok() const { return stop_.valid(); }

  // Closes the listening socket and ends every wait for a kept-alive
  // connection's next request.
  void Close() {
    const uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) < 0) std::perror("korvu-web: eventfd");
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionStream stream(sock, stop_.get());
    for (size_t served = 0; served < KeepAliveRequests; ++served) {
      if (!stream.WaitForRequest(served == 0 ? ReadTimeoutSeconds : KeepAliveSeconds)) break;
      stream.StartRequest();
      bool closed = false;
      const bool last = served + 1 == KeepAliveRequests;
      if (!process_request(stream, last, closed, nullptr) || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  UniqueFd stop_;
};

void Serve(WebServer& server, Room& room) {
  server.new_task_queue = [] { return new ConnectionQueue(); };
  server.set_payload_max_length(MaxBody);
  // What the responses tell of the keep-alive; ConnectionStream keeps to it.
  server.set_keep_alive_max_count(KeepAliveRequests);
  server.set_keep_alive_timeout(KeepAliveSeconds);
  server.set_default_headers({{"Content-Security-Policy", ContentSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});

  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    if (past_the_bound) {
      res.status = 503;
      res.set_header("Retry-After", "2");
      res.set_header("Connection", "close");
      res.set_content("busy: too many connections\n", "text/plain; charset=utf-8");
      return Handled::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("only GET and HEAD\n", "text/plain; charset=utf-8");
      return Handled::Handled;
    }
    if (req.headers.size() > MaxHeaders) {
      res.status = 431;
      res.set_header("Connection", "close");
      res.set_content("too many header fields\n", "text/plain; charset=utf-8");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
    }
  });

  server.Get("/", [&room](const httplib::Request&, httplib::Response& res) {
    res.set_content(room.Current()->page, "text/html; charset=utf-8");
  });
  server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(PageScript, "text/javascript; charset=utf-8");
  });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(PageStyle, "text/css; charset=utf-8");
  });
  server.Get("/api/printers", [&room](const httplib::Request&, httplib::Response& res) {
    res.set_content(room.Current()->json, "application/json");
  });
  server.Get("/api/printers/([^/]+)", [&room](const httplib::Request& req, httplib::Response& res) {
    const std::shared_ptr<const Pictures> pictures = room.Current();
    const auto printer = pictures->printer_json.find(req.matches[1].str());
    if (printer == pictures->printer_json.end()) {
      res.status = 404;
      return;
    }
    res.set_content(printer->second, "application/json");
  });
  server.Get("/events", [&room](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream", [&room, seen = 0ULL](size_t, httplib::DataSink& sink) mutable {
          std::string text;
          if (seen == 0) text = "retry: " + std::to_string(RetryMilliseconds) + "\n";
          const std::shared_ptr<const Pictures> pictures =
              seen == 0 ? room.Current() : room.Next(seen, Heartbeat);
          if (pictures == nullptr) return false;  // stopping
          if (pictures->version > seen) {
            text += pictures->event;
            seen = pictures->version;
          } else {
            text += ": still here\n\n";
          }
          return sink.write(text.data(), text.size());
        });
  });
}

// Waits for the boards and for the end; rebuilds the pictures after a change.
void Watch(Room& room, BoardWatch& watch, int signal_fd, const sigset_t& wait_mask) {
  for (;;) {
    const BoardWake wake = watch.Wait(signal_fd, wait_mask);
    if (wake.input || wake.hangup) return;
    bool changed = false;
    for (size_t i = 0; i < wake.boards.size(); ++i) {
      if (wake.boards[i] && Refresh(room.printers()[i].view)) changed = true;
    }
    if (changed) room.Draw();
  }
}

int Run(Options options) {
  // SIGINT and SIGTERM are taken through a signalfd by the watch, so every
  // thread started below keeps them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigset_t wait_mask;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigaddset(&wait_mask, SIGINT);
  sigaddset(&wait_mask, SIGTERM);
  signal(SIGPIPE, SIG_IGN);
  const UniqueFd signal_fd(signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signal_fd.valid()) {
    std::perror("korvu-web: signalfd");
    return 1;
  }

  std::vector<std::string> dirs;
  for (const Printer& printer : options.printers) dirs.push_back(printer.view.dir);
  // Watch before the first reads, so that no change between them is missed.
  BoardWatch watch(dirs);
  for (Printer& printer : options.printers) Refresh(printer.view);
  Room room(std::move(options.printers));

  WebServer server;
  if (!server.ok()) {
    std::perror("korvu-web: eventfd");
    return 1;
  }
  Serve(server, room);
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "korvu-web: cannot listen on %s port %d\n", options.host.c_str(),
                 options.port);
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::printf("korvu-web: serving http://%s%s%s:%d/\n", v6 ? "[" : "", options.host.c_str(),
              v6 ? "]" : "", port);
  std::fflush(stdout);

  std::thread serving([&server] { server.listen_after_bind(); });
  Watch(room, watch, signal_fd.get(), wait_mask);
  room.Stop();
  server.Close();
  serving.join();
  return 0;
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}

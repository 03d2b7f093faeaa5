// korvu-web: a read-only web monitor of one or more Korvu working directories.
//
//   korvu-web [--listen ADDR:PORT] [--allow-host NAME]... [--metrics-per-user]
//             [NAME=]DIR...
//
// Each DIR is one printer, named by its last component unless NAME= names
// it. The program watches every DIR's DisplayContent.txt and status.json
// with the watch and the views korvu-board uses, keeps the last good board
// of each (marked stale when a later read finds none) and the status record
// written with it, asks DIR/korvu.lock whether its Korvu runs, counts what
// DIR/jobs.log gains, and serves:
//
//   /                    the page: a card a printer, updated live
//   /app.js, /style.css  the page's script and style, built in
//   /favicon.svg         its icon
//   /events              server-sent events: the cards after every change
//   /api/printers        every printer as JSON; /api/printers/NAME one
//   /metrics             the printers' gauges and the job logs' counters,
//                        for a Prometheus scraper
//
// Threads: the main thread runs the watch (web_watch.h), which waits on the
// directories and on SIGINT/SIGTERM (through a signalfd), reads the boards,
// records and job logs, rebuilds the pictures (web_routes.h) after a change
// and posts them to the I/O thread; the I/O thread runs the HTTP server
// (http_server.h), which serves every connection, and owns the pictures it serves. Both start
// before "serving" is printed, or the program ends with a message and 1.
// Nothing here writes into a working directory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/command_line.h"
#include "base/unique_fd.h"
#include "common/board_watch.h"
#include "http_server.h"
#include "web_render.h"
#include "web_routes.h"
#include "web_watch.h"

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
    "  --allow-host NAME  a name of this machine that browsers may use to reach it,\n"
    "                   besides the address served, localhost and loopback addresses\n"
    "                   (repeatable)\n"
    "  --max-connections N  connections served at once (default 4096)\n"
    "  --metrics-per-user  count the job log's jobs, sheets and ink per user too\n"
    "                   in /metrics (a series a user)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Routes: / (the page), /events (server-sent events), /api/printers,\n"
    "/api/printers/NAME, /metrics. It never writes into a working directory.\n";
constexpr ProgramText Program = {
    "korvu-web", KORVU_VERSION,
    "usage: korvu-web [--listen ADDR:PORT] [--allow-host NAME]... [--metrics-per-user]\n"
    "                 [NAME=]DIR...\n"
    "       korvu-web --help | --version\n",
    Help};

constexpr char DefaultHost[] = "127.0.0.1";
constexpr int DefaultPort = 8631;
// Descriptors kept beside the connections served and those being refused
// (HttpLimits): the standard ones, the listening socket, the I/O thread's
// own, and the watch's. The server never holds more than its bounds, so
// these stay free whatever the clients do: the watch, which has a few open
// at a time (its inotify, its signalfd, the file it reads), always reads.
constexpr rlim_t SpareDescriptors = 256;
// For tests only, from the environment: the header and idle deadlines of
// HttpLimits in milliseconds, shortened so that a test waits less.
constexpr const char* DeadlineVariables[] = {"KORVU_WEB_HEADER_DEADLINE_MS",
                                             "KORVU_WEB_IDLE_DEADLINE_MS"};

struct Options {
  std::string host = DefaultHost;
  int port = DefaultPort;
  std::vector<std::string> allowed_hosts;
  HttpLimits limits;
  UserLabels users = UserLabels::Off;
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

// A count of `what` from 1 up to `most`, all digits; false on anything else.
bool ParseCount(const std::string& text, long long most, long long& count) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  count = std::stoll(text);
  return count >= 1 && count <= most;
}

enum Option : size_t { Listen, AllowHost, MaxConnections, MetricsPerUser };
constexpr OptionSpec OptionSpecs[] = {{"listen", "ADDR:PORT"},
                                      {"allow-host", "NAME"},
                                      {"max-connections", "N"},
                                      {"metrics-per-user"}};

// Takes one option other than --listen into `options`; false when its
// value is no good.
bool TakeOption(const GivenOption& given, Options& options) {
  long long count = 0;
  switch (given.option) {
    case AllowHost:
      if (given.value.empty()) return false;
      options.allowed_hosts.push_back(given.value);
      return true;
    case MaxConnections:
      if (!ParseCount(given.value, 1'000'000, count)) return false;
      options.limits.connections = static_cast<size_t>(count);
      return true;
    case MetricsPerUser:
      options.users = UserLabels::On;
      return true;
    default:
      return false;
  }
}

// Takes the options and the printers of `line`; on a mistake says what is
// wrong and makes none.
std::optional<Options> TakeOptions(const CommandLine& line) {
  Options options;
  if (line.outcome != CommandLine::Outcome::Run) {
    UsageError(Program);
    return std::nullopt;
  }
  for (const GivenOption& given : line.options) {
    if (given.option == Listen) {
      if (!ParseListen(given.value, options)) {
        std::fprintf(stderr, "korvu-web: --listen wants ADDR:PORT, not \"%s\"\n",
                     given.value.c_str());
        return std::nullopt;
      }
    } else if (!TakeOption(given, options)) {
      std::fprintf(stderr, "korvu-web: --%s cannot be \"%s\"\n", OptionSpecs[given.option].name,
                   given.value.c_str());
      return std::nullopt;
    }
  }
  std::chrono::milliseconds* deadlines[] = {&options.limits.header_deadline,
                                            &options.limits.idle_deadline};
  for (size_t i = 0; i < std::size(deadlines); ++i) {
    const char* value = std::getenv(DeadlineVariables[i]);
    long long ms = 0;
    if (value == nullptr) continue;
    if (!ParseCount(value, 3'600'000, ms)) {
      std::fprintf(stderr, "korvu-web: %s cannot be \"%s\"\n", DeadlineVariables[i], value);
      return std::nullopt;
    }
    *deadlines[i] = std::chrono::milliseconds(ms);
  }
  std::set<std::string> names;
  for (const std::string& operand : line.operands) {
    const std::string_view arg = operand;
    Printer printer;
    const size_t equals = arg.find('=');
    std::string& dir = printer.snapshot.dir;
    dir = std::string(equals == std::string_view::npos ? arg : arg.substr(equals + 1));
    printer.name =
        equals == std::string_view::npos ? NameOf(dir) : std::string(arg.substr(0, equals));
    if (dir.empty() || printer.name.empty() || printer.name.find('/') != std::string::npos) {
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
// Raises the soft limit of open descriptors to what `limits` needs, as far
// as the hard limit allows, and lowers the connections served to what it
// gives. False, with a message, when it gives too few to serve at all.
bool TakeDescriptors(HttpLimits& limits) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::perror("korvu-web: getrlimit");
    return false;
  }
  const rlim_t kept = SpareDescriptors + limits.refusing;
  const rlim_t wanted = limits.connections + kept;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) {
      std::perror("korvu-web: setrlimit");
      return false;
    }
  }
  if (limit.rlim_cur >= wanted) return true;
  // Too few when fewer connections than the spare could be served.
  const rlim_t least = kept + SpareDescriptors;
  if (limit.rlim_cur < least) {
    std::fprintf(stderr,
                 "korvu-web: only %llu descriptors may be open, too few to serve (it needs "
                 "%llu)\n",
                 static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(least));
    return false;
  }
  limits.connections = static_cast<size_t>(limit.rlim_cur - kept);
  std::fprintf(stderr,
               "korvu-web: warning: only %llu descriptors may be open: serving at most %zu "
               "connections\n",
               static_cast<unsigned long long>(limit.rlim_cur), limits.connections);
  return true;
}

// Names each directory that is not there yet; each is watched all the same.
void WarnOfMissing(const std::vector<Printer>& printers) {
  for (const Printer& printer : printers) {
    const std::string& dir = printer.snapshot.dir;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    std::fprintf(stderr,
                 "korvu-web: warning: %s is not a directory (yet); it is watched, and %s's card "
                 "fills in when it is one\n",
                 dir.c_str(), printer.name.c_str());
  }
}

int Serve(Options options) {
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
  if (!TakeDescriptors(options.limits)) return 1;

  WarnOfMissing(options.printers);
  std::vector<std::string> dirs;
  for (const Printer& printer : options.printers) dirs.push_back(printer.snapshot.dir);
  // Watch before the first reads, so that no change between them is missed.
  BoardWatch watch(dirs, LogWatch::On);
  std::vector<Printer> printers = std::move(options.printers);
  for (Printer& printer : printers) Refresh(printer.snapshot);
  // Each job log is counted by the watch, after "serving", in steps: a log of
  // any length (a sparse one of terabytes too) holds up neither the serving
  // nor a signal to stop. Until a log is counted whole its counters are left
  // out of /metrics, so a scraper never sees a restart of korvu-web as
  // counters that fell back.
  std::vector<std::unique_ptr<JobLogReader>> logs;
  logs.reserve(printers.size());
  for (const Printer& printer : printers) {
    logs.push_back(std::make_unique<JobLogReader>(printer.snapshot.dir, options.users));
  }
  // Owned by the I/O thread once it runs.
  std::shared_ptr<const Pictures> shown = DrawPictures(printers, options.users, 1);
  const std::shared_ptr<const Pictures> drawn = shown;

  boost::asio::io_context io(1);
  HttpServer server(io, options.limits, options.host, options.allowed_hosts,
                    [&shown](std::string_view path) { return Route(shown, path); });
  std::string why;
  if (!server.Listen(options.host, options.port, why)) {
    std::fprintf(stderr, "korvu-web: cannot listen on %s port %d: %s\n", options.host.c_str(),
                 options.port, why.c_str());
    return 1;
  }
  if (!server.loopback() && options.allowed_hosts.empty()) {
    std::fprintf(stderr,
                 "korvu-web: warning: %s reaches beyond this machine, and the page has no "
                 "authentication: anyone who reaches it sees every board (--allow-host NAME "
                 "names the machine for browsers)\n",
                 options.host.c_str());
  }
  server.Start();
  std::thread serving;
  try {
    serving = std::thread([&io] { io.run(); });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "korvu-web: cannot start the I/O thread: %s\n",
                 std::strerror(error.code().value()));
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::printf("korvu-web: serving http://%s%s%s:%d/\n", v6 ? "[" : "", options.host.c_str(),
              v6 ? "]" : "", server.port());
  std::fflush(stdout);

  // The watch's pictures are served by the I/O thread, which owns `shown`.
  PrinterWatch printer_watch(
      SystemClock(), printers, logs, options.users, watch, drawn,
      [&io, &server, &shown](std::shared_ptr<const Pictures> next, bool cards) {
        boost::asio::post(io, [&server, &shown, cards, next = std::move(next)] {
          shown = next;
          if (cards) server.Publish(std::shared_ptr<const std::string>(next, &next->event));
        });
      });
  printer_watch.Run(signal_fd.get(), wait_mask);
  boost::asio::post(io, [&server] { server.Stop(); });
  serving.join();
  return 0;
}

// A descriptor, a thread or memory the server cannot have: a message and 1.
int Run(Options options) {
  try {
    return Serve(std::move(options));
  } catch (const boost::system::system_error& error) {
    std::fprintf(stderr, "korvu-web: %s\n", error.what());
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "korvu-web: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "korvu-web: out of memory\n");
  }
  return 1;
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}

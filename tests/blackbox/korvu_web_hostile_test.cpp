// korvu-web against hostile clients, each a row run against the real
// binary beside a board and a job log far larger than Korvu writes: the
// row's requests get their status or their close, the program stays under
// 64 MiB, and another client's page is served within 100 ms
// while the row's connections are still open. Then the stop: SIGTERM while
// clients trickle, and a thread that cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rules/status_format.h"
#include "support/hostile_files.h"
#include "support/korvu_process.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/web_client.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A sanitizer's shadow memory and quarantine are its own: the bounds of
// memory are the normal build's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MemoryBounds = false;
#else
constexpr bool MemoryBounds = true;
#endif

const char Board[] = "2680\n88\n0\n1\nprinting\nalice\n3\n120\n1\n";
const char GetEvents[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const char LoggedJobLine[] =
    R"({"kind":"job","time":"2027-01-15T08:00:00Z","run":"2027-01-15T07:59:00Z/4711","job":1,)"
    R"("user":"alice","file":"a.txt","accepted":"2027-01-15T08:00:00Z","started":null,)"
    R"("ended":null,"sheets":1,"ink":4,"sheets_used":1,"ink_used":4,"output":null,)"
    R"("outcome":"printed"})"
    "\n";

// The time the page takes, from a peer of its own.
milliseconds PageTime(int port) {
  const auto start = steady_clock::now();
  const Reply page = Get(port, "/", "GET", "127.0.0.250");
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_EQ(page.status, "HTTP/1.1 200 OK");
  EXPECT_NE(page.body.find("data-printer=\"lab\""), std::string::npos);
  return took;
}

// The loopback address number `i` of a row's many peers.
std::string Peer(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

struct Fixture {
  TempDir dir;
  std::string lab = dir / "lab";
  std::string big = dir / "big";
  Fixture() {
    mkdir(lab.c_str(), 0755);
    mkdir(big.c_str(), 0755);
    PublishBoard(lab, Board);
    // Far more than the largest board Korvu writes: never read whole.
    PublishBoard(big, std::string(Board) + std::string(1 << 20, 'm'));
    // A job log of a 4 MiB line and 2,000 records: counted a block and a
    // line at a time, the long line skipped.
    std::string log(size_t{4} << 20, 'x');
    log += '\n';
    for (int i = 0; i < 2000; ++i) log += LoggedJobLine;
    WriteFile(big + "/jobs.log", log);
  }
};

// A row's attack: makes its requests, asserts what they got, and returns
// the sockets it keeps open while the page is timed.
struct Row {
  const char* name;
  std::vector<std::string> args;  // besides the directories
  std::function<std::vector<int>(WebProcess& web, Fixture& room)> attack;
  std::vector<std::string> env = {};                    // besides this process's
  std::function<void(Fixture& room)> before = nullptr;  // the room's files, before the start
};

// The value of the sample that starts with `name` in /metrics, or -1.
long long SampleOf(const std::string& metrics, const std::string& name) {
  const size_t at = metrics.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atoll(metrics.c_str() + at + name.size() + 2);
}

constexpr char LabPrinted[] = R"(korvu_jobs_total{printer="lab",outcome="printed"})";
constexpr char LabCanceled[] = R"(korvu_jobs_total{printer="lab",outcome="canceled"})";

std::vector<int> Refused(int port, const std::string& request, const char* status,
                         const char* row) {
  const int sock = Connect(port);
  SendAll(sock, request);
  const Reply reply = ParseReply(ReadUntil(sock, WholeReply));
  EXPECT_EQ(reply.status, status) << row;
  EXPECT_TRUE(ClosedByPeer(sock)) << row << ": the connection stays open";
  EXPECT_EQ(reply.text.find("HTTP/1.1", 1), std::string::npos) << row << ": a second reply";
  return {sock};
}

const Row Rows[] = {
    {"2,700 byte ranges",
     {},
     [](WebProcess& web, Fixture&) {
       std::string ranges = "bytes=0-0";
       for (int i = 1; i < 2700; ++i) ranges += "," + std::to_string(i) + "-";
       const Reply whole = Get(web.port(), "/");
       const Reply reply =
           Exchange(web.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges +
                                    "\r\nConnection: close\r\n\r\n");
       EXPECT_EQ(reply.status, "HTTP/1.1 200 OK");
       EXPECT_EQ(reply.body, whole.body);
       EXPECT_NE(whole.body.find("the board file is too large"), std::string::npos);
       return std::vector<int>{};
     }},
    {"/metrics over a job log with a 4 MiB line",
     {},
     [](WebProcess& web, Fixture&) {
       const Reply metrics = CountedMetrics(web.port(), 2);
       EXPECT_EQ(metrics.status, "HTTP/1.1 200 OK");
       for (const char* sample : {"korvu_jobs_total{printer=\"big\",outcome=\"printed\"} 2000\n",
                                  "korvu_job_log_skipped_lines_total{printer=\"big\"} 1\n"}) {
         EXPECT_NE(metrics.body.find(sample), std::string::npos) << sample << metrics.body;
       }
       return std::vector<int>{};
     }},
    {"10,000 header fields",
     {},
     [](WebProcess& web, Fixture&) {
       std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
       for (int i = 0; i < 10000; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
       return Refused(web.port(), request + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large",
                      "10,000 header fields");
     }},
    {"a 1 MiB header",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(
           web.port(),
           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(1 << 20, 'x') + "\r\n\r\n",
           "HTTP/1.1 431 Request Header Fields Too Large", "a 1 MiB header");
     }},
    {"slowloris, a byte every 400 ms against a 1 s header deadline",
     {},
     [](WebProcess& web, Fixture&) {
       const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n\r\n";
       const int sock = Connect(web.port());
       const auto start = steady_clock::now();
       bool closed = false;
       // A byte at a time; each wait for the close is also the pace.
       for (size_t i = 0; i < request.size() && !closed; ++i) {
         SendAll(sock, request.substr(i, 1));
         closed = ClosedByPeer(sock, milliseconds(400));
       }
       const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
       EXPECT_TRUE(closed) << "served a trickle to its end";
       EXPECT_GE(took.count(), 900);
       EXPECT_LT(took.count(), 2000);
       return std::vector<int>{sock};
     },
     {"KORVU_WEB_HEADER_DEADLINE_MS=1000"}},
    {"an idle keep-alive connection, against a 300 ms idle deadline",
     {},
     [](WebProcess& web, Fixture&) {
       const int sock = Connect(web.port());
       SendAll(sock, "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
       EXPECT_EQ(ParseReply(ReadUntil(sock, WholeReply)).status, "HTTP/1.1 200 OK");
       const auto start = steady_clock::now();
       EXPECT_TRUE(ClosedByPeer(sock, milliseconds(2000)));
       EXPECT_GE(steady_clock::now() - start, milliseconds(250));
       return std::vector<int>{sock};
     },
     {"KORVU_WEB_IDLE_DEADLINE_MS=300"}},
    {"a GET with a body",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(web.port(),
                      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 44\r\n\r\n"
                      "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                      "HTTP/1.1 400 Bad Request", "a GET with a body");
     }},
    {"a request smuggled after a refused POST",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(web.port(),
                      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 44\r\n\r\n"
                      "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                      "HTTP/1.1 405 Method Not Allowed", "a smuggled request");
     }},
    {"a second request hidden after one",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(web.port(),
                      "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                      "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                      "HTTP/1.1 200 OK", "a hidden request");
     }},
    {"a wrong Host",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(web.port(), "GET /api/printers HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
                      "HTTP/1.1 421 Misdirected Request", "a wrong Host");
     }},
    {"100 connections from one peer",
     {},
     [](WebProcess& web, Fixture&) {
       std::vector<int> socks;
       for (int i = 0; i < 100; ++i) socks.push_back(Connect(web.port()));
       // The 65th and later: 503, then closed; the first 64 are served.
       for (size_t i = 64; i < socks.size(); ++i) {
         EXPECT_EQ(ParseReply(ReadUntil(socks[i], WholeReply)).status,
                   "HTTP/1.1 503 Service Unavailable")
             << "connection " << i;
         EXPECT_TRUE(ClosedByPeer(socks[i])) << "connection " << i;
       }
       SendAll(socks[0], "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
       EXPECT_EQ(ParseReply(ReadUntil(socks[0], WholeReply)).status, "HTTP/1.1 200 OK");
       return socks;
     }},
    {"4,096 silent event streams, from 64 peers",
     {},
     [](WebProcess& web, Fixture&) {
       std::vector<int> socks;
       for (int i = 0; i < 4096; ++i) {
         socks.push_back(Connect(web.port(), Peer(i % 64).c_str(), 1024));
         SendAll(socks.back(), GetEvents);
       }
       for (const int sock : socks) {
         EXPECT_TRUE(HasEventWith(
             ReadUntil(sock, [](const std::string& text) { return HasEventWith(text, "alice"); }),
             "alice"));
       }
       // Every connection taken: the page and the API all the same, each
       // closing the oldest stream of a busiest peer (all are: the first).
       EXPECT_EQ(Get(web.port(), "/", "GET", "127.0.0.250").status, "HTTP/1.1 200 OK");
       EXPECT_EQ(Get(web.port(), "/api/printers", "GET", "127.0.0.251").status, "HTTP/1.1 200 OK");
       EXPECT_TRUE(ClosedByPeer(socks[0]));
       EXPECT_FALSE(ClosedByPeer(socks.back(), milliseconds(50)));
       return socks;
     }},
    {"a full pool of streams closes the busiest peer's oldest first",
     {"--max-connections", "100"},
     [](WebProcess& web, Fixture&) {
       // 30 from .1 first, the oldest; then 64 from .2, the most; then 6.
       std::vector<int> socks;
       for (int i = 0; i < 100; ++i) {
         socks.push_back(Connect(web.port(), i < 30   ? "127.0.0.1"
                                             : i < 94 ? "127.0.0.2"
                                                      : "127.0.0.3"));
         SendAll(socks.back(), GetEvents);
         EXPECT_TRUE(HasEventWith(
             ReadUntil(socks.back(),
                       [](const std::string& text) { return HasEventWith(text, "alice"); }),
             "alice"));
       }
       EXPECT_EQ(Get(web.port(), "/api/printers", "GET", "127.0.0.250").status, "HTTP/1.1 200 OK");
       EXPECT_TRUE(ClosedByPeer(socks[30])) << "the oldest of the busiest peer stays";
       for (const int i : {0, 31, 94}) {
         EXPECT_FALSE(ClosedByPeer(socks[i], milliseconds(50))) << "stream " << i << " closed";
       }
       return socks;
     }},
    {"a flood of refused connections from one peer",
     {},
     [](WebProcess& web, Fixture& room) {
       // 64 served, the rest refused; none of them ever sends or closes.
       std::vector<int> socks;
       for (int i = 0; i < 3000; ++i) socks.push_back(Connect(web.port(), "127.0.0.9"));
       EXPECT_EQ(ParseReply(ReadUntil(socks.back(), WholeReply)).status,
                 "HTTP/1.1 503 Service Unavailable");
       EXPECT_TRUE(ClosedByPeer(socks.back()));
       // The 64 served, the 64 given time to take their refusal, and the
       // program's own: the rest are closed at once.
       EXPECT_LT(web.OpenDescriptors(), 64 + 64 + 32);
       // The watch reads on: a change is shown, fresh, and korvu_running is
       // there for the alert on it.
       PublishBoard(room.lab, "3000\n100\n0\n1\nprinting\nflood-watched\n1\n5\n0\n");
       EXPECT_TRUE(WaitFor([&] {
         const std::string lab = Get(web.port(), "/api/printers/lab", "GET", "127.0.0.250").body;
         return lab.find("flood-watched") != std::string::npos &&
                lab.find("\"stale\":false") != std::string::npos;
       }));
       const std::string metrics = Get(web.port(), "/metrics", "GET", "127.0.0.250").body;
       EXPECT_NE(metrics.find("korvu_running{printer=\"lab\"} 0\n"), std::string::npos) << metrics;
       EXPECT_NE(metrics.find("korvu_read_failed{printer=\"lab\"} 0\n"), std::string::npos);
       return socks;
     }},
    {"30,000 new peers refused while the pool is full",
     {"--max-connections", "8"},
     [](WebProcess& web, Fixture&) {
       std::vector<int> idle;
       for (int i = 0; i < 8; ++i) idle.push_back(Connect(web.port(), "127.0.0.1"));
       // Refused from `count` new addresses, 500 at a time.
       int next = 0;
       auto refuse = [&](int count) {
         for (const int end = next + count; next < end;) {
           std::vector<int> batch;
           for (int k = 0; k < 500 && next < end; ++k)
             batch.push_back(Connect(web.port(), Peer(next++).c_str()));
           for (const int sock : batch) {
             EXPECT_TRUE(ClosedByPeer(sock));
             close(sock);
           }
         }
       };
       refuse(5000);
       const long before = web.StatusKiB("VmRSS");
       refuse(30000);
       const long after = web.StatusKiB("VmRSS");
       // Each peer remembered would cost about 80 bytes: 2.3 MiB.
       if (MemoryBounds) {
         EXPECT_LT(after - before, 1024) << "KiB kept for refused peers";
       }
       for (const int sock : idle) close(sock);
       return std::vector<int>{};
     },
     {"KORVU_WEB_IDLE_DEADLINE_MS=60000"}},
    {"4,096 half-sent heads of 15 KiB",
     {},
     [](WebProcess& web, Fixture&) {
       const std::string head =
           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(15 * 1024, 'x') + "\r\n";
       std::vector<int> socks;
       for (int i = 0; i < 4096; ++i) {
         socks.push_back(Connect(web.port(), Peer(i % 64).c_str()));
         SendAll(socks.back(), head);
       }
       // Sixteen MiB of heads at most, the oldest dropped first, long before
       // their deadline.
       EXPECT_TRUE(ClosedByPeer(socks[0], milliseconds(2000)));
       EXPECT_TRUE(ClosedByPeer(socks[2000], milliseconds(2000)));
       EXPECT_FALSE(ClosedByPeer(socks.back(), milliseconds(50)));
       // The newest still finishes its request.
       SendAll(socks.back(), "\r\n");
       EXPECT_EQ(ParseReply(ReadUntil(socks.back(), WholeReply)).status, "HTTP/1.1 200 OK");
       return socks;
     }},
    {"Transfer-Encoding gzip",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(web.port(),
                      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n",
                      "HTTP/1.1 400 Bad Request", "gzip");
     }},
    {"Transfer-Encoding chunked, identity",
     {},
     [](WebProcess& web, Fixture&) {
       return Refused(
           web.port(),
           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n",
           "HTTP/1.1 400 Bad Request", "chunked, identity");
     }},
    {"a request of bare line feeds",
     {},
     [](WebProcess& web, Fixture&) {
       const auto start = steady_clock::now();
       std::vector<int> socks = Refused(web.port(), "GET / HTTP/1.1\nHost: 127.0.0.1\n\n",
                                        "HTTP/1.1 400 Bad Request", "bare line feeds");
       EXPECT_LT(steady_clock::now() - start, milliseconds(2000)) << "held, not answered";
       return socks;
     }},
    {"300 event streams that never read",
     {},
     [](WebProcess& web, Fixture& room) {
       std::vector<int> silent;
       for (int i = 0; i < 300; ++i) {
         silent.push_back(Connect(web.port(), Peer(i % 5).c_str(), 1024));
         SendAll(silent.back(), GetEvents);
       }
       const int reader = Connect(web.port(), "127.0.0.200");
       SendAll(reader, GetEvents);
       // The largest board, 200 times over: far more than a stream may
       // leave untaken.
       const std::string message(999, 'm');
       for (int i = 1; i <= 200; ++i) {
         const std::string user = "user-" + std::to_string(i) + "-";
         PublishBoard(room.lab, "3000\n100\n0\n1\nprinting\n" + user + "\n1\n5\n0\n" + message);
         const std::string seen =
             ReadUntil(reader, [&](const std::string& text) { return HasEventWith(text, user); });
         EXPECT_TRUE(HasEventWith(seen, user)) << "change " << i;
       }
       int dropped = 0;
       for (const int sock : silent) dropped += ClosedByPeer(sock) ? 1 : 0;
       EXPECT_EQ(dropped, 300);
       silent.push_back(reader);
       return silent;
     }},
    // The rows of a hostile directory: files that anybody with write access
    // to a print room's directory may leave.
    {.name = "a sparse jobs.log of 15 TiB, grown by another hole while watched",
     .args = {},
     .attack =
         [](WebProcess& web, Fixture& room) {
           const auto start = steady_clock::now();
           EXPECT_EQ(SampleOf(CountedMetrics(web.port(), 2).body, LabPrinted), 2);
           const std::string log = room.lab + "/jobs.log";
           EXPECT_EQ(truncate(log.c_str(), (off_t{31} << 39) - 1), 0);
           AppendFile(log, std::string("\n") + LoggedJobLine);
           EXPECT_TRUE(WaitFor(
               [&] { return SampleOf(Get(web.port(), "/metrics").body, LabPrinted) == 3; }));
           EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
           return std::vector<int>{};
         },
     .before =
         [](Fixture& room) {
           const std::string log = room.lab + "/jobs.log";
           WriteFile(log, std::string(LoggedJobLine) + "\n");
           ASSERT_EQ(truncate(log.c_str(), off_t{15} << 40), 0);
           AppendFile(log, std::string("\n") + LoggedJobLine);
         }},
    {.name = "jobs.log copied over in place, no shorter",
     .args = {},
     .attack =
         [](WebProcess& web, Fixture& room) {
           EXPECT_EQ(SampleOf(CountedMetrics(web.port(), 2).body, LabPrinted), 2);
           std::string canceled = LoggedJobLine;
           canceled.replace(canceled.find("\"printed\""), 9, "\"canceled\"");
           const std::string other = canceled + canceled + canceled;
           const int fd = open((room.lab + "/jobs.log").c_str(), O_WRONLY);
           EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
           close(fd);
           EXPECT_TRUE(WaitFor([&] {
             const std::string metrics = Get(web.port(), "/metrics").body;
             return SampleOf(metrics, LabCanceled) == 3 && SampleOf(metrics, LabPrinted) == 0;
           }));
           return std::vector<int>{};
         },
     .before =
         [](Fixture& room) {
           WriteFile(room.lab + "/jobs.log", std::string(LoggedJobLine) + LoggedJobLine);
         }},
    {.name = "jobs.log lines of 6,600 keys, and a status record of 25,000",
     .args = {},
     .attack =
         [](WebProcess& web, Fixture& room) {
           const std::string metrics = CountedMetrics(web.port(), 2).body;
           EXPECT_EQ(SampleOf(metrics, LabPrinted), 1);
           EXPECT_EQ(SampleOf(metrics, R"(korvu_job_log_skipped_lines_total{printer="lab"})"), 200);
           // Each board change reads the record again: seen within a bound.
           const int reader = Connect(web.port(), "127.0.0.200");
           SendAll(reader, GetEvents);
           const auto start = steady_clock::now();
           for (int i = 1; i <= 20; ++i) {
             const std::string user = "user-" + std::to_string(i) + "-";
             PublishBoard(room.lab, "3000\n100\n0\n1\nprinting\n" + user + "\n1\n5\n0\n");
             EXPECT_TRUE(HasEventWith(
                 ReadUntil(reader,
                           [&](const std::string& text) { return HasEventWith(text, user); }),
                 user));
           }
           EXPECT_LT(steady_clock::now() - start, milliseconds(4000));
           return std::vector<int>{reader};
         },
     .before =
         [](Fixture& room) {
           std::string log;
           const std::string line = ObjectOfKeys(6600);
           for (int i = 0; i < 200; ++i) log += line;
           WriteFile(room.lab + "/jobs.log", log + LoggedJobLine);
           WriteFile(room.lab + "/status.json", ObjectOfKeys(25'000));
         }},
    {.name = "a status record of 8,000-byte names: the stream is not dropped",
     .args = {},
     .attack =
         [](WebProcess& web, Fixture& room) {
           // Served by a Korvu whose current record names every file and user
           // in 8,000 bytes: 200 KB of names, which a card shows cut with a mark.
           LockHolder korvu(room.lab);
           const std::string name(8000, 'n');
           StatusRecord record;
           record.pid = korvu.pid();
           record.time =
               std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
           record.state_text = "printing";
           record.paper = 88;
           record.ink = 2680;
           StatusJob job;
           job.user = "alice";
           job.file = name;
           job.sheets = 3;
           job.ink = 120;
           job.sheets_used = 1;
           job.started = record.time;
           record.queue = {job};
           record.refusal = StatusRefusal{false, name, name, "", "", "paper low", record.time};
           for (int i = 0; i < 10; ++i) {
             LoggedJob ended;
             ended.user = ended.file = name;
             record.ended.push_back(ended);
           }
           const int reader = Connect(web.port(), "127.0.0.200");
           SendAll(reader, GetEvents);
           std::string seen;
           for (int i = 1; i <= 5; ++i) {
             const std::string mark = "change-" + std::to_string(i) + "-";
             PublishBoard(room.lab, std::string(Board) + mark);
             // Written with the board, as Korvu writes it: of the board's second.
             record.time = std::chrono::time_point_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now());
             record.message = mark;
             WriteFile(room.lab + "/status.json.new", StatusText(record));
             EXPECT_EQ(rename((room.lab + "/status.json.new").c_str(),
                              (room.lab + "/status.json").c_str()),
                       0);
             seen = ReadUntil(reader, [&](const std::string& text) {
               return HasEventWith(text, mark) &&
                      text.find("from the status record", text.rfind(mark)) != std::string::npos;
             });
             EXPECT_TRUE(HasEventWith(seen, mark)) << "change " << i;
           }
           // The last event drawn from the record, whole.
           const size_t footer = seen.rfind("from the status record");
           if (footer == std::string::npos) {
             ADD_FAILURE() << "no card from the record";
             return std::vector<int>{reader};
           }
           const size_t begin = seen.rfind("id: ", footer);
           const std::string event = seen.substr(begin, seen.find("\n\n", footer) - begin);
           EXPECT_NE(event.find(std::string(128, 'n') + "\xE2\x80\xA6"), std::string::npos);
           EXPECT_LT(event.size(), size_t{32} << 10);
           return std::vector<int>{reader};
         }},
    {.name = "--metrics-per-user over a log of 20,000 users",
     .args = {"--metrics-per-user"},
     .attack =
         [](WebProcess& web, Fixture&) {
           const std::string metrics = CountedMetrics(web.port(), 2).body;
           EXPECT_LT(metrics.size(), size_t{256} << 10);
           EXPECT_EQ(SampleOf(metrics,
                              R"(korvu_jobs_total{printer="lab",user="other",outcome="printed"})"),
                     20'000 - 100);
           EXPECT_EQ(
               SampleOf(metrics, R"(korvu_jobs_total{printer="lab",user="u0",outcome="printed"})"),
               1);
           return std::vector<int>{};
         },
     .before =
         [](Fixture& room) {
           std::string log;
           const std::string line = LoggedJobLine;
           const size_t user = line.find("\"alice\"");
           for (int i = 0; i < 20'000; ++i) {
             log += line.substr(0, user) + "\"u" + std::to_string(i) + "\"" + line.substr(user + 7);
           }
           WriteFile(room.lab + "/jobs.log", log);
         }},
};

TEST(WebHostileTest, EachRowRefusedWhileOthersAreServed) {
  // The rows' own sockets, besides the server's: raise this process's limit.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, 8192u) << "too few descriptors for the rows";
  for (const Row& row : Rows) {
    SCOPED_TRACE(row.name);
    Fixture room;
    if (row.before) row.before(room);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"lab=" + room.lab, "big=" + room.big});
    WebProcess web(args, row.env);
    const std::vector<int> held = row.attack(web, room);
    // The best of three, so that one scheduling hiccup of a loaded machine
    // does not count as the server's.
    milliseconds best = PageTime(web.port());
    for (int i = 0; i < 2; ++i) best = std::min(best, PageTime(web.port()));
    EXPECT_LT(best.count(), 100) << "another client waited";
    const long peak = web.StatusKiB("VmHWM");
    EXPECT_GT(peak, 0);
    if (MemoryBounds) {
      EXPECT_LT(peak, 64 * 1024) << "KiB at the peak";
    }
    for (const int sock : held) close(sock);
  }
}

// The stop: within a second of SIGTERM, with clients trickling, streams
// open and connections idle, and with status 0.
TEST(WebStopTest, SigtermClosesEverythingWithinASecond) {
  TempDir dir;
  PublishBoard(dir.path(), Board);
  WebProcess web({"lab=" + dir.path()});
  const int trickle = Connect(web.port());
  SendAll(trickle, "GET / HTTP/1.1\r\nHo");
  const int stream = Connect(web.port(), "127.0.0.2");
  SendAll(stream, GetEvents);
  EXPECT_TRUE(HasEventWith(
      ReadUntil(stream, [](const std::string& text) { return HasEventWith(text, "alice"); }),
      "alice"));
  const int idle = Connect(web.port(), "127.0.0.3");
  SendAll(trickle, "s");
  EXPECT_EQ(web.Stop(SIGTERM, milliseconds(1000)), 0) << web.Errors();
  for (const int sock : {trickle, stream, idle}) {
    EXPECT_TRUE(ClosedByPeer(sock, milliseconds(100)));
    close(sock);
  }
}

// A job log of 64 MiB of records is counted after "serving", in paced steps:
// the page is served and SIGTERM is answered while it is, and until it is
// counted whole its counters are not shown.
TEST(WebStopTest, SigtermWhileAJobLogIsCounted) {
  TempDir dir;
  PublishBoard(dir.path(), Board);
  std::string log;
  while (log.size() < (size_t{64} << 20)) log += LoggedJobLine;
  WriteFile(dir / "jobs.log", log);
  WebProcess web({"lab=" + dir.path()});
  EXPECT_LT(PageTime(web.port()).count(), 100);
  EXPECT_EQ(Get(web.port(), "/metrics").body.find("korvu_jobs_total{"), std::string::npos)
      << "a count under way is no total";
  EXPECT_EQ(web.Stop(SIGTERM, milliseconds(1000)), 0) << web.Errors();
}

// No thread to spare beside the main one: a message and 1, before
// "serving". RLIMIT_NPROC binds no root, so korvu-web runs as a user only
// this test process runs as.
TEST(WebStopTest, NoThreadToSpareIsAClearError) {
  TempDir dir;
  const uid_t user = 0x40000000u + static_cast<uid_t>(getpid());
  std::optional<std::vector<std::string>> as_user = UnprivilegedLauncher(dir.path(), user);
  if (geteuid() != 0 || !as_user) GTEST_SKIP() << "needs root and setpriv";
  std::vector<std::string> argv = {"prlimit", "--nproc=1:"};
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer needs a thread of its own at the exit.
  argv.insert(argv.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
  argv.insert(argv.end(), as_user->begin(), as_user->end());
  argv.insert(argv.end(), {KORVU_WEB_BINARY, "--listen", "127.0.0.1:0", dir.path()});
  const ProgramRun run = RunProgram(argv);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(
      run.err.find("korvu-web: cannot start the I/O thread: Resource temporarily unavailable"),
      std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace korvu::test

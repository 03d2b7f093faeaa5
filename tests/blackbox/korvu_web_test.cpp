// The korvu-web binary over loopback: every route, the refusals, the Host
// names it answers, its command line and its start-up errors, 256 event
// streams at once, and clients that are slow. The hostile clients are in
// korvu_web_hostile_test.cpp.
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
#include "support/program_run.h"
#include "support/web_client.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

using nlohmann::json;

// The board used by the route and metrics tests, one field a line: ink units (2680), sheets of
// paper (88), a field these tests do not read, and the number of jobs (2). Then come the state,
// four lines for each of the two jobs, and a two-line message. A job starts with its user, its
// sheets and its ink. The second user is markup, so a page that fails to escape names shows a real
// img tag.
const char Printing[] =
    "2680\n88\n0\n2\nprinting\nalice\n3\n120\n1\n<img src=x onerror=alert(1)>\n1\n5\n0\n"
    "Paper is low\n  100%s sure";

// The order of the steps matters. The routes and the request limits are checked while the lock on
// east is held, then the holder is killed, and the directory is listed last so that it covers
// whatever all the requests before could have left there.
TEST(WebRoutesTest, EveryRouteAndEveryRefusal) {
  TempDir root;
  const std::string east = root / "east";
  ASSERT_EQ(mkdir(east.c_str(), 0755), 0);
  WriteFile(east + "/User.txt", "alice\n");
  PublishBoard(east, Printing);
  // east is served; west's directory does not even exist.
  auto korvu = std::make_unique<LockHolder>(east);
  // A bare directory takes its last path component as the printer's name, here east; NAME=DIR
  // gives the name outright. The JSON lists the printers in this order, which is why index 0 below
  // is east and index 1 is west.
  WebProcess web({east, "west=" + (root / "nowhere")});
  const int port = web.port();

  const Reply page = Get(port, "/");
  EXPECT_EQ(page.status, "HTTP/1.1 200 OK");
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'; script-src 'self'; "),
            std::string::npos);
  EXPECT_NE(page.body.find("<h2>east</h2>"), std::string::npos);
  // The two checks belong together: the escaped form shows that the name is on the page at all,
  // and the lack of a raw tag shows that it is not there a second time unescaped.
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
                {"/api/printers/west", "application/json"},
                {"/favicon.svg", "image/svg+xml"},
                {"/metrics", "text/plain; version=0.0.4; charset=utf-8"}};
  // The route for west answers 200 although its directory is missing: the printer is known, and
  // its trouble is told in the JSON, not in the status. The type is compared from its start, so a
  // charset added after it also passes.
  for (const Route& route : routes) {
    const Reply reply = Get(port, route.path);
    EXPECT_EQ(reply.status, "HTTP/1.1 200 OK") << route.path;
    EXPECT_NE(reply.head.find(std::string("Content-Type: ") + route.type), std::string::npos)
        << route.path;
    EXPECT_FALSE(reply.body.empty()) << route.path;
  }
  const json all = json::parse(Get(port, "/api/printers").body);
  // One printer counts as printing: east, which has both the state "printing" and a held lock.
  EXPECT_EQ(all["room"]["printing"], 1);
  EXPECT_EQ(all["printers"][0]["running"], true);
  EXPECT_EQ(all["printers"][1]["running"], false);
  EXPECT_EQ(all["printers"][0]["board"]["jobs"][1]["user"], "<img src=x onerror=alert(1)>");
  // Headroom is 88 sheets on the board less the 3 of alice's job, which gives 85. Taking off the
  // second job's single sheet as well would give 84.
  EXPECT_EQ(all["printers"][0]["headroom"]["paper"], 85);
  const json west = json::parse(Get(port, "/api/printers/west").body);
  EXPECT_EQ(west["problem"], "there is no DisplayContent.txt");

  // Ranges are not served: the whole body, whatever is asked.
  const Reply ranged =
      Exchange(port,
               "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-0,2-2\r\n"
               "Connection: close\r\n\r\n");
  EXPECT_EQ(ranged.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(ranged.body, Get(port, "/app.js").body);

  const Reply head = Get(port, "/", "HEAD");
  EXPECT_EQ(head.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Get(port, "/events", "HEAD").status, "HTTP/1.1 200 OK");

  // User.txt does exist in east, so 404 for /east/User.txt means that there is no such route, not
  // that the file is absent. The dotted paths are tried both plain and percent-encoded.
  for (const char* path : {"/nothing", "/api/printers/south", "/api/printers/east/x",
                           "/../User.txt", "/%2e%2e/User.txt", "/east/User.txt", "/index.html"}) {
    EXPECT_EQ(Get(port, path).status, "HTTP/1.1 404 Not Found") << path;
  }
  // Known methods that are not served get 405 and an Allow field; a word that is no known method,
  // such as BREW below, gets 400 instead.
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const Reply reply = Get(port, "/", method);
    EXPECT_EQ(reply.status, "HTTP/1.1 405 Method Not Allowed") << method;
    EXPECT_NE(reply.head.find("Allow: GET, HEAD"), std::string::npos) << method;
  }

  // Every refusal closes the connection.
  std::string fields = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Host and these 63 make 64 fields, the most that is accepted. The text has no blank line yet,
  // so it can be ended as it is, for a 200, or be given one field more, for a 431.
  for (int i = 0; i < 63; ++i) fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
  std::string headers_16k = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ";
  // Pads the head to exactly 16384 bytes, the blank line included. The text so far is 41 bytes and
  // the end takes 4, so 16339 times x go in.
  headers_16k += std::string(16 * 1024 - headers_16k.size() - 4, 'x') + "\r\n\r\n";
  // Each case has one thing wrong with it and sits just past a limit where there is one, so that
  // the status can be put down to that one cause.
  struct Bad {
    const char* name;
    std::string request;
    const char* status;
  } bad[] = {
      {"65 header fields, Host one of them", fields + "X-One-More: 1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"16 KiB and a byte of head", headers_16k.substr(0, 40) + "x" + headers_16k.substr(40),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a long path", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"no request line", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"an unknown method", "BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunked GET",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  // Each case needs a connection of its own, since a refusal ends it. None of these requests asks
  // for Connection: close, so the end seen by ClosedByPeer is the server's own doing.
  for (const Bad& b : bad) {
    const int sock = Connect(port);
    SendAll(sock, b.request);
    EXPECT_EQ(ParseReply(ReadUntil(sock, WholeReply)).status, b.status) << b.name;
    EXPECT_TRUE(ClosedByPeer(sock)) << b.name;
    close(sock);
  }
  // The accepted side of both limits: the same texts as in the refused cases, each one step
  // shorter. Without these two, a server with lower limits would pass as well.
  EXPECT_EQ(Exchange(port, fields + "\r\n").status, "HTTP/1.1 200 OK")
      << "64 header fields, Host one of them";
  EXPECT_EQ(Exchange(port, headers_16k).status, "HTTP/1.1 200 OK") << "16 KiB of head";

  // Its Korvu killed, east's board still says "printing"; the page follows
  // the lock.
  korvu->Kill();
  // The server notices the freed lock in its own time, so this polls. The checks after it may then
  // read once, because they depend on the same change.
  EXPECT_TRUE(WaitFor(
      [&] { return json::parse(Get(port, "/api/printers/east").body)["running"] == false; }));
  const json stopped = json::parse(Get(port, "/api/printers").body);
  // The board file has not changed and its state is still "printing", so a count taken from the
  // boards alone would stay at 1. The room counts a printer as printing only while its lock is
  // held.
  EXPECT_EQ(stopped["room"]["printing"], 0);
  EXPECT_EQ(stopped["printers"][0]["board"]["state"], "printing");
  EXPECT_NE(Get(port, "/").body.find("<span class=\"state\">STOPPED</span>"), std::string::npos);

  // The list is exact: the board from PublishBoard, the User.txt written above and the lock file,
  // which outlives its killed holder. One file more or less fails the test.
  EXPECT_EQ(ListDir(east),
            (std::vector<std::string>{"DisplayContent.txt", "User.txt", "korvu.lock"}))
      << "korvu-web writes nothing";
}

// The Host header names this server, or the request is refused: a page of
// another site reaching 127.0.0.1 through a name of its own reads nothing.
TEST(WebRoutesTest, HostMustNameThisServer) {
  TempDir dir;
  // The name is given in mixed case here and asked for in lower case below, so a match has to
  // ignore case.
  WebProcess web({"--allow-host", "PrintHost", "lab=" + dir.path()});
  struct Case {
    const char* host;
    const char* status;
  } cases[] = {
      {"127.0.0.1", "HTTP/1.1 200 OK"},
      {"127.0.0.1:8631", "HTTP/1.1 200 OK"},
      {"localhost:9000", "HTTP/1.1 200 OK"},
      {"LOCALHOST", "HTTP/1.1 200 OK"},
      {"127.45.6.7", "HTTP/1.1 200 OK"},
      {"[::1]:8631", "HTTP/1.1 200 OK"},
      {"printhost", "HTTP/1.1 200 OK"},
      {"printhost:8631", "HTTP/1.1 200 OK"},
      {"evil.example", "HTTP/1.1 421 Misdirected Request"},
      {"evil.example:8631", "HTTP/1.1 421 Misdirected Request"},
      {"127.0.0.1.evil.example", "HTTP/1.1 421 Misdirected Request"},
      {"localhost.evil.example", "HTTP/1.1 421 Misdirected Request"},
      {"printhost.evil.example", "HTTP/1.1 421 Misdirected Request"},
      {"10.1.2.3", "HTTP/1.1 421 Misdirected Request"},
      {"", "HTTP/1.1 421 Misdirected Request"},
  };
  for (const Case& c : cases) {
    const Reply reply = Exchange(web.port(), std::string("GET /api/printers HTTP/1.1\r\nHost: ") +
                                                 c.host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.host;
  }
}

// Appends `text` to `path` and closes it, as Korvu writes its job log.
void Append(const std::string& path, const std::string& text) {
  // O_APPEND keeps the records that the server has already counted, which the later growth of the
  // log depends on. A failed ASSERT leaves only this function, not the test that called it.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(close(fd), 0);
}

// Members common to all the records below, without braces, so that they can be spliced into any
// JSON object after its "kind".
const char RunFields[] = R"("time":"2027-01-15T08:00:00Z","run":"2027-01-15T07:59:00Z/4711")";

// Builds one job record as one line. `user_json` goes in as it stands, so the caller must pass a
// JSON string with its quotes and escapes. What was asked and what was used get the same figures,
// so a test built on this cannot tell which of the two was counted.
std::string JobRecord(const std::string& user_json, const char* outcome, int sheets, int ink) {
  return std::string(R"({"kind":"job",)") + RunFields + R"(,"job":1,"user":)" + user_json +
         R"(,"file":"a.txt","accepted":"2027-01-15T08:00:00Z","started":null,"ended":null,)" +
         "\"sheets\":" + std::to_string(sheets) + ",\"ink\":" + std::to_string(ink) +
         ",\"sheets_used\":" + std::to_string(sheets) + ",\"ink_used\":" + std::to_string(ink) +
         R"(,"output":null,"outcome":")" + outcome + "\"}\n";
}

// /metrics as a Prometheus server reads it: parsed by the client library's
// own parser, not by ours. The gauges of the boards, then the counters of
// the job logs, which follow the log as it grows.
TEST(WebRoutesTest, MetricsParseAsPrometheusText) {
  // The parser is an optional Python package. Where it cannot be imported the test is skipped,
  // since nothing else here could stand in for it.
  if (RunProgram({"/usr/bin/python3", "-c", "import prometheus_client.parser"}).status != 0) {
    GTEST_SKIP() << "no python3-prometheus-client";
  }
  TempDir root;
  const std::string east = root / "east";
  ASSERT_EQ(mkdir(east.c_str(), 0755), 0);
  PublishBoard(east, Printing);
  const std::string log = east + "/jobs.log";
  // What the counters have to add up to: 1 + 2 = 3 sheets and 4 + 30 = 34 ink units, one printed
  // and one canceled job, one paper refill of 20, and one skipped line, the last. The second user,
  // once decoded, holds a quote, a backslash and a line feed, the characters that a label value
  // must escape.
  Append(log, std::string(R"({"kind":"start",)") + RunFields +
                  R"(,"pid":4711,"version":"0.2.0","paper":100,"ink":3000})" + "\n" +
                  JobRecord(R"("alice")", "printed", 1, 4) +
                  JobRecord(R"("b\"o\\b\nx")", "canceled", 2, 30) +
                  std::string(R"({"kind":"refill",)") + RunFields +
                  R"(,"refill":1,"supply":"paper","asked":20,"added":20,"outcome":"done"})" +
                  "\nnot a record\n");
  auto korvu = std::make_unique<LockHolder>(east);
  // One line a sample: NAME LABEL=VALUE,... VALUE, labels sorted, a line
  // feed in a value shown as <LF>.
  auto parse = [&](const std::string& text) {
    WriteFile(root / "metrics.txt", text);
    // A failed assert in the script, or text that the parser rejects, ends Python with a non-zero
    // status, which the check below reports. The parser names a counter family without its _total
    // ending but leaves it on the samples, hence the short names in the set and the long ones in
    // the lines expected.
    const ProgramRun parsed = RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from prometheus_client.parser import text_string_to_metric_families\n"
         "counters = {'korvu_jobs', 'korvu_sheets_used', 'korvu_ink_used', 'korvu_refills',\n"
         "            'korvu_sheets_added', 'korvu_ink_added', 'korvu_job_log_skipped_lines'}\n"
         "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
         "  assert family.type == ('counter' if family.name in counters else 'gauge'), "
         "family.name\n"
         "  for s in family.samples:\n"
         "    labels = ','.join(k + '=' + v.replace('\\n', '<LF>')\n"
         "                      for k, v in sorted(s.labels.items()))\n"
         "    print(s.name, labels, int(s.value))\n",
         root / "metrics.txt"});
    EXPECT_EQ(parsed.status, 0) << parsed.err << text;
    return parsed.out;
  };
  {
    WebProcess web({east, "we\"st\\=" + (root / "nowhere")});
    // The number passed is that of the printers this server is given: two here, one for the server
    // further down.
    const Reply metrics = CountedMetrics(web.port(), 2);
    ASSERT_EQ(metrics.status, "HTTP/1.1 200 OK");
    const std::string out = parse(metrics.body);
    // Each line ends in a line feed so that the whole value is compared: 1 does not match 10.
    // Outcomes and supplies that have not occurred are expected as 0, not left out, and so are the
    // job counters of a printer with no log.
    for (const char* line : {"korvu_paper_sheets printer=east 88\n",
                             "korvu_ink_units printer=east 2680\n",
                             "korvu_queue_jobs printer=east 2\n",
                             "korvu_running printer=east 1\n",
                             "korvu_running printer=we\"st\\ 0\n",
                             "korvu_board_stale printer=east 0\n",
                             "korvu_state printer=east,state=printing 1\n",
                             "korvu_state printer=east,state=waiting 0\n",
                             "korvu_state printer=we\"st\\,state=stopped 1\n",
                             "korvu_jobs_total outcome=printed,printer=east 1\n",
                             "korvu_jobs_total outcome=canceled,printer=east 1\n",
                             "korvu_jobs_total outcome=source missing,printer=east 0\n",
                             "korvu_jobs_total outcome=interrupted,printer=east 0\n",
                             "korvu_jobs_total outcome=printed,printer=we\"st\\ 0\n",
                             "korvu_sheets_used_total printer=east 3\n",
                             "korvu_ink_used_total printer=east 34\n",
                             "korvu_refills_total printer=east,supply=paper 1\n",
                             "korvu_refills_total printer=east,supply=ink 0\n",
                             "korvu_sheets_added_total printer=east 20\n",
                             "korvu_ink_added_total printer=east 0\n",
                             "korvu_job_log_skipped_lines_total printer=east 1\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // No board yet: no supply figures of that printer; no user labels.
    EXPECT_EQ(out.find("korvu_paper_sheets printer=we"), std::string::npos) << out;
    EXPECT_EQ(out.find("user="), std::string::npos) << out;

    // The log grows: the counters follow, each record once.
    Append(log, JobRecord(R"("alice")", "printed", 5, 50));
    // The sum goes from 3 to 3 + 5 = 8 if just the new record is read. Counting the log again from
    // its start on top of the old sum would give 11. This looks at the raw exposition text, so the
    // label has its braces and quotes here.
    EXPECT_TRUE(WaitFor([&] {
      return Get(web.port(), "/metrics")
                 .body.find("korvu_sheets_used_total{printer=\"east\"} 8\n") != std::string::npos;
    }));
    EXPECT_NE(parse(Get(web.port(), "/metrics").body)
                  .find("korvu_jobs_total outcome=printed,printer=east 2\n"),
              std::string::npos);

    korvu->Kill();
    // Only the lock has been let go; neither the board nor the log has changed. The gauge has to
    // follow the lock, as the JSON does.
    EXPECT_TRUE(WaitFor([&] {
      return Get(web.port(), "/metrics").body.find("korvu_running{printer=\"east\"} 0\n") !=
             std::string::npos;
    }));
  }

  // Per user: each user's series, the name escaped as the format wants.
  WebProcess web({"--metrics-per-user", east});
  const std::string out = parse(CountedMetrics(web.port(), 1).body);
  for (const char* line : {"korvu_jobs_total outcome=printed,printer=east,user=alice 2\n",
                           "korvu_jobs_total outcome=canceled,printer=east,user=b\"o\\b<LF>x 1\n",
                           "korvu_sheets_used_total printer=east,user=alice 6\n",
                           "korvu_ink_used_total printer=east,user=b\"o\\b<LF>x 30\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // With both kinds of series present, summing over a printer would count each job twice.
  EXPECT_EQ(out.find("korvu_jobs_total outcome=printed,printer=east 2"), std::string::npos)
      << "per user only: a sum over users is the printer's";
}

TEST(WebArgumentsTest, NamesVersionAndUsage) {
  TempDir root;
  // Gives back the wait status from system(), from which the callers take the exit status.
  // Arguments go through the shell in single quotes, so one that contains a single quote would
  // break the command.
  auto run = [&](std::vector<std::string> args) {
    std::string command = KORVU_WEB_BINARY;
    for (const std::string& arg : args) command += " '" + arg + "'";
    return system((command + " >/dev/null 2>&1").c_str());
  };
  EXPECT_EQ(WEXITSTATUS(run({"--version"})), 0);
  EXPECT_EQ(WEXITSTATUS(run({"--help"})), 0);
  EXPECT_EQ(WEXITSTATUS(run({})), 2);
  // Both directories end in a, and that is the name each would get. The next line makes the same
  // clash with names given outright.
  EXPECT_EQ(WEXITSTATUS(run({root / "a", root / "b/a"})), 2) << "two printers named a";
  EXPECT_EQ(WEXITSTATUS(run({"x=" + (root / "a"), "x=" + (root / "b")})), 2);
  EXPECT_EQ(WEXITSTATUS(run({"--listen", "nowhere", root / "a"})), 2);
  EXPECT_EQ(WEXITSTATUS(run({"--max-connections", "0", root / "a"})), 2);
  EXPECT_EQ(WEXITSTATUS(run({"--allow-host=", root / "a"})), 2);
  // A test's shorter deadlines come from the environment, never an option.
  EXPECT_EQ(WEXITSTATUS(run({"--header-deadline", "1000", root / "a"})), 2);
  // This one goes through RunProgram, not through `run`, because the text on standard error is
  // compared and `run` throws it away. env sets the variable for this one process.
  const ProgramRun bad = RunProgram({"env", "KORVU_WEB_IDLE_DEADLINE_MS=0", KORVU_WEB_BINARY,
                                     "--listen", "127.0.0.1:0", root / "a"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "korvu-web: KORVU_WEB_IDLE_DEADLINE_MS cannot be \"0\"\n");
}

// What it says on standard error before it serves, and the start-ups it
// refuses with 1 before "serving": a port another program serves, too few
// descriptors, no thread to spare.
TEST(WebArgumentsTest, StartUpWarningsAndErrors) {
  TempDir root;
  {
    // A missing directory is a warning, not an error: the server starts and is used for the rest
    // of this block.
    WebProcess web({"lab=" + (root / "not-yet")});
    EXPECT_NE(
        web.Errors().find("korvu-web: warning: " + (root / "not-yet") + " is not a directory"),
        std::string::npos)
        << web.Errors();
    // A second korvu-web never shares the port.
    const ProgramRun second = RunProgram(
        {KORVU_WEB_BINARY, "--listen", "127.0.0.1:" + std::to_string(web.port()), root.path()}, ".",
        {}, std::chrono::seconds(10));
    EXPECT_EQ(second.status, 1);
    // The text is compared whole. The second server is given a directory that exists, so no
    // warning about a missing one can come before the error.
    EXPECT_EQ(second.err, "korvu-web: cannot listen on 127.0.0.1 port " +
                              std::to_string(web.port()) + ": Address already in use\n");
    EXPECT_EQ(second.out, "");
    // The directory made later is followed.
    ASSERT_EQ(mkdir((root / "not-yet").c_str(), 0755), 0);
    PublishBoard(root / "not-yet", "3000\n100\n0\n0\nwaiting\nnow here\n");
    EXPECT_TRUE(WaitFor([&] {
      return Get(web.port(), "/api/printers/lab").body.find("now here") != std::string::npos;
    }));
  }
  // Every address: a warning, unless --allow-host names the machine.
  for (const bool named : {false, true}) {
    std::vector<std::string> argv = {"timeout",        "-s",       "TERM",      "1",
                                     KORVU_WEB_BINARY, "--listen", "0.0.0.0:0", root.path()};
    // The option comes after the directory here, so options have to be accepted in any position.
    if (named) argv.insert(argv.end(), {"--allow-host", "printhost"});
    const ProgramRun run = RunProgram(argv);
    EXPECT_EQ(run.status, 124) << run.err;  // timeout's status: it served until the signal
    // Compares two truths: the warning is there exactly when no host was named. One line so serves
    // both rounds of the loop.
    EXPECT_EQ(run.err.find("the page has no authentication") != std::string::npos, !named)
        << run.err;
  }
  // Sets the soft and the hard limit alike, so the server cannot raise its own soft limit past
  // 100.
  const ProgramRun few = RunProgram(
      {"prlimit", "--nofile=100:100", KORVU_WEB_BINARY, "--listen", "127.0.0.1:0", root.path()});
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.out, "");
  EXPECT_NE(few.err.find("korvu-web: only 100 descriptors may be open"), std::string::npos)
      << few.err;
}

// True once `text` holds a whole event whose data contains `fact`.
bool HasEventWith(const std::string& text, const std::string& fact) {
  // Looks from the last place where `fact` stands for the blank line that ends an event. If the
  // fact has arrived but its event is still cut short, this is false and the caller reads on.
  const size_t at = text.rfind(fact);
  return at != std::string::npos && text.find("\n\n", at) != std::string::npos;
}

TEST(WebEventsTest, TwoHundredFiftySixStreamsAllGetOneChange) {
  TempDir dir;
  PublishBoard(dir.path(), "3000\n100\n0\n0\nwaiting\n");
  WebProcess web({"lab=" + dir.path()});
  // From four addresses, as many as one peer may hold each.
  constexpr int Streams = 256;
  const char* from[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> streams;
  std::vector<std::string> texts(Streams);
  // Each stream has to receive its first event before the next is opened. When the loop ends, all
  // 256 are known to be subscribed, and the single change below cannot come too early for any of
  // them.
  for (int i = 0; i < Streams; ++i) {
    streams.push_back(Connect(web.port(), from[i / 64]));
    SendAll(streams.back(), request);
    texts[i] = ReadUntil(streams.back(),
                         [](const std::string& text) { return HasEventWith(text, "waiting"); });
    ASSERT_TRUE(HasEventWith(texts[i], "waiting")) << "stream " << i << ": " << texts[i];
  }
  EXPECT_NE(texts[0].find("Content-Type: text/event-stream"), std::string::npos);

  PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\nzoe-the-new-job\n1\n5\n0\n");
  // The streams are read one after another, though the board changed once. An event for a later
  // stream waits in its socket until its turn comes.
  for (int i = 0; i < Streams; ++i) {
    const std::string more = ReadUntil(
        streams[i], [](const std::string& text) { return HasEventWith(text, "zoe-the-new-job"); });
    EXPECT_TRUE(HasEventWith(more, "zoe-the-new-job")) << "stream " << i << ": " << more;
  }

  for (const int sock : streams) close(sock);
}

TEST(WebEventsTest, SlowClientsHoldUpNoOne) {
  TempDir dir;
  PublishBoard(dir.path(), "3000\n100\n0\n0\nwaiting\n");
  WebProcess web({"lab=" + dir.path()});
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  // One stream that never reads, with the smallest receive buffer, and one
  // client that sends half a request and stops.
  const int never_reads = Connect(web.port(), "127.0.0.1", 1024);
  SendAll(never_reads, request);
  // The three clients come from different addresses, so none of them uses up what another may
  // hold.
  const int half = Connect(web.port(), "127.0.0.2");
  SendAll(half, "GET /api/printers HTTP/1.1\r\nHost: 127.");
  const int reader = Connect(web.port(), "127.0.0.3");
  SendAll(reader, request);

  // Big boards, many times: the silent stream's buffers fill up.
  const std::string message(999, 'm');
  std::string seen;
  for (int i = 1; i <= 200; ++i) {
    // The dash at the end keeps the names apart: without it, user-1 would also be found in
    // user-10.
    const std::string user = "user-" + std::to_string(i) + "-";
    PublishBoard(dir.path(), "3000\n100\n0\n1\nprinting\n" + user + "\n1\n5\n0\n" + message);
    // Waiting for the reader before the next board is what makes 200 separate events. Boards
    // published without a pause could be overwritten before they were sent, and then the silent
    // stream might not fill up.
    seen = ReadUntil(reader, [&](const std::string& text) { return HasEventWith(text, user); });
    ASSERT_TRUE(HasEventWith(seen, user)) << "change " << i;
  }
  // A new connection is answered as well, and with the latest board, while the half request is
  // still open.
  const Reply reply = Get(web.port(), "/api/printers");
  EXPECT_EQ(reply.status, "HTTP/1.1 200 OK");
  EXPECT_NE(reply.body.find("user-200-"), std::string::npos);
  // Some 600 KB of events left untaken: the silent stream was dropped.
  EXPECT_TRUE(ClosedByPeer(never_reads));
  close(never_reads);
  close(half);
  close(reader);
}

// A watch follows a directory, not a path: a directory replaced under the
// path it was given by (removed and made again, or its parent renamed and
// another made in its place) is followed within two seconds.
TEST(WebWatchTest, FollowsADirectoryReplacedUnderItsPath) {
  TempDir root;
  // The directory is two levels down so that its parent can be renamed while the root stays where
  // it is.
  const std::string parent = root / "room";
  const std::string lab = parent + "/lab";
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
  PublishBoard(lab, "3000\n100\n0\n0\nwaiting\nfirst\n");
  WebProcess web({"lab=" + lab});
  // Polls for at most two seconds, the delay promised above. The message is matched from its
  // start, with no closing quote, so no message used here may begin with another one.
  auto shows = [&](const std::string& message) {
    return WaitFor(
        [&] {
          return Get(web.port(), "/api/printers/lab").body.find("\"message\":\"" + message) !=
                 std::string::npos;
        },
        std::chrono::seconds(2));
  };
  ASSERT_TRUE(shows("first"));

  // rmdir takes an empty directory only, so the board has to go first. It would also fail if
  // anything else had been left in there.
  ASSERT_EQ(unlink((lab + "/DisplayContent.txt").c_str()), 0);
  ASSERT_EQ(rmdir(lab.c_str()), 0);
  ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
  PublishBoard(lab, "3000\n100\n0\n0\nwaiting\nsecond\n");
  EXPECT_TRUE(shows("second")) << "removed and made again";

  // This differs from the first replacement: lab itself is neither removed nor renamed, it lives
  // on under room.old. The change has to be noticed from its parent or its path.
  ASSERT_EQ(rename(parent.c_str(), (root / "room.old").c_str()), 0);
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
  PublishBoard(lab, "3000\n100\n0\n0\nwaiting\nthird\n");
  EXPECT_TRUE(shows("third")) << "its parent renamed";
  // The old directory, elsewhere now, is no longer shown.
  PublishBoard(root / "room.old/lab", "3000\n100\n0\n0\nwaiting\nold\n");
  // Published after the board in the old directory, so once "fourth" is shown, a watch still on
  // the old one has had its change to report first.
  PublishBoard(lab, "3000\n100\n0\n0\nwaiting\nfourth\n");
  EXPECT_TRUE(shows("fourth"));
  EXPECT_EQ(Get(web.port(), "/api/printers/lab").body.find("\"message\":\"old"), std::string::npos);
}

}  // namespace
}  // namespace korvu::test

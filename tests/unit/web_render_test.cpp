// korvu-web's pictures of the printers: the JSON and the HTML of the same
// boards, from the board alone and from a status record, and the escaping
// of every text a board or a record brings.
#include "web_render.h"

#include <gtest/gtest.h>

#include "support/workdir.h"
#include "web_metrics.h"

namespace korvu {
namespace {

using nlohmann::json;
using test::Occurrences;

// The snapshot has no status record, so the pictures are drawn from the board alone; FromRecord()
// adds one. LogCounts{} stands for a log with nothing counted. A non-empty problem next to a board
// makes the printer stale; without a board it is the reason there is none.
Printer Showing(std::string name, std::optional<Board> board, std::string problem = "",
                Serving serving = Serving::Running) {
  // Built before name is moved from below; after the move the directory could come out without its
  // name.
  const std::string dir = "work/" + name;
  return Printer{
      std::move(name),
      PrinterSnapshot{dir, std::move(board), "2027-01-15 08:00:00", std::move(problem), serving},
      LogCounts{}};
}

// The numbers the tests below work from: 2680 ink, 88 sheets, top 0, end 2, then per job the user,
// sheets, ink and sheets used. A board gives no ink used and no file name, so these come out as
// null. The message has a line feed, leading blanks and a percent sign, all of which must come
// through unchanged.
Board Printing() {
  return Board{2680,
               88,
               0,
               2,
               "printing",
               {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}},
               "Paper is low\n  100%s sure"};
}

TEST(WebRenderTest, JsonOfAPrintingBoard) {
  // Compared as parsed JSON, so the order of keys is free but a missing or additional key fails.
  // Paper left for new jobs is 88 - (3 - 1) - 1 = 85. Ink is 2680 - 120 - 5 = 2555 and not exact,
  // as the board does not say how much of alice's 120 is already gone. A refill may fill up to
  // capacity: 100 - 88 = 12 sheets, 3000 - 2680 = 320 ink units.
  EXPECT_EQ(PrinterJson(Showing("east", Printing())), json::parse(R"({
    "name": "east", "dir": "work/east", "running": true, "changed": "2027-01-15 08:00:00",
    "stale": false, "problem": null, "source": "board",
    "board": {"state": "printing", "ink": 2680, "ink_level": "ok", "paper": 88,
              "paper_level": "ok", "top": 0, "end": 2, "seconds_left": 3,
              "message": "Paper is low\n  100%s sure",
              "jobs": [{"slot": 0, "user": "alice", "file": null, "sheets": 3, "ink": 120,
                        "sheets_used": 1, "ink_used": null, "seconds_left": 2, "ended": false},
                       {"slot": 1, "user": "bob", "file": null, "sheets": 1, "ink": 5,
                        "sheets_used": 0, "ink_used": null, "seconds_left": 1, "ended": false}]},
    "headroom": {"paper": 85, "ink": 2555, "ink_exact": false, "paper_short": null,
                 "ink_short": null, "free_slots": 3, "paper_refill": 12, "ink_refill": 320},
    "refill": null, "refusal": null, "ended": null})"));
}

// 2027-01-15 08:00:00 UTC.
const WallTime At{std::chrono::seconds(1'800'000'000)};

// accepted, started and output are left unset, which the JSON must give as null.
LoggedJob Ended(int number, std::string file, JobOutcome outcome) {
  LoggedJob job;
  job.number = number;
  job.user = "carol";
  job.file = std::move(file);
  job.sheets = job.sheets_used = 1;
  job.ink = job.ink_used = 4;
  job.ended = At;
  job.outcome = outcome;
  return job;
}

// The record written with Printing(): alice's job has used 40 of its ink,
// a refill of 20 sheets is half done with a second left, carol's job was
// refused, and six jobs have ended.
StatusRecord RecordOfPrinting() {
  // Paper, ink, state, message and the jobs' sheets repeat Printing(), so that a test can tell
  // which figures the record adds: file names, ink used, the refill, the refusal and the ended
  // jobs.
  StatusRecord record;
  record.time = At;
  record.state_text = "printing";
  record.paper = 88;
  record.ink = 2680;
  StatusJob alice;
  alice.user = "alice";
  alice.file = "report.txt";
  alice.sheets = 3;
  alice.ink = 120;
  alice.sheets_used = 1;
  alice.ink_used = 40;
  alice.started = At;
  StatusJob bob;
  bob.slot = 1;
  bob.user = "bob";
  // A line feed and markup in one file name: the JSON keeps both, the page must draw neither as it
  // is.
  bob.file = "a\nb<i>.txt";
  bob.sheets = 1;
  bob.ink = 5;
  record.queue = {alice, bob};
  // 10 of the 20 sheets are in. The 10 still to come take room from the next refill, and the
  // second left delays the head job.
  record.refill = StatusRefill{1, Supply::Paper, 20, 10, 1, At};
  record.message = "Paper is low\n  100%s sure";
  StatusRefusal refusal;
  refusal.user = "carol";
  refusal.file = "big.txt";
  refusal.reason = "paper low\n";
  refusal.time = At;
  record.refusal = refusal;
  // One more than the five the page lists, in the order they ended, so that the cut and the turned
  // order both show. Only the last is canceled, to tell its row by the outcome.
  for (int i = 1; i <= 6; ++i) {
    record.ended.push_back(Ended(i, "old-" + std::to_string(i) + ".txt",
                                 i == 6 ? JobOutcome::Canceled : JobOutcome::Printed));
  }
  return record;
}

// The board stays in the snapshot beside the record. Nothing here makes the two agree: the caller
// passes a pair that belongs together.
Printer FromRecord(std::string name, Board board, StatusRecord record) {
  Printer printer = Showing(std::move(name), std::move(board));
  printer.snapshot.record = std::move(record);
  return printer;
}

// Same board as in JsonOfAPrintingBoard; what differs from the figures there comes from the
// record.
TEST(WebRenderTest, FromTheStatusRecord) {
  const Printer east = FromRecord("east", Printing(), RecordOfPrinting());
  const json got = PrinterJson(east);
  EXPECT_EQ(got["source"], "record");
  // alice has 2 sheets left at a second each, and 1 second of refill before them: 3. bob's 1
  // second is his own printing, without the wait for alice. His ink used is 0 here and not null,
  // because a record does know it.
  EXPECT_EQ(got["board"]["jobs"], json::parse(R"([
      {"slot": 0, "user": "alice", "file": "report.txt", "sheets": 3, "ink": 120,
       "sheets_used": 1, "ink_used": 40, "seconds_left": 3, "ended": false},
      {"slot": 1, "user": "bob", "file": "a\nb<i>.txt", "sheets": 1, "ink": 5,
       "sheets_used": 0, "ink_used": 0, "seconds_left": 1, "ended": false}])"))
      << "the head job waits out the refill's second";
  // 3 for alice and 1 for bob; the refill's second is counted once, in the head job.
  EXPECT_EQ(got["board"]["seconds_left"], 4);
  // Ink is now exact: 2680 - (120 - 40) - 5 = 2595. The paper refill allows for the sheets under
  // way: 100 - 88 - 10 = 2. The shortfalls are 0, not null, as the need is known.
  EXPECT_EQ(got["headroom"], json::parse(R"({"paper": 85, "ink": 2595, "ink_exact": true,
      "paper_short": 0, "ink_short": 0, "free_slots": 3, "paper_refill": 2, "ink_refill": 320})"));
  EXPECT_EQ(got["refill"],
            json::parse(R"({"supply": "paper", "asked": 20, "added": 10, "seconds_left": 1})"));
  // The reason keeps its line feed in the JSON; the page, below, draws it without.
  EXPECT_EQ(got["refusal"], json::parse(R"({"kind": "job", "user": "carol", "file": "big.txt",
      "reason": "paper low\n", "time": "2027-01-15T08:00:00Z"})"));
  // The JSON lists all six, oldest first, so the newest is at index 5.
  ASSERT_EQ(got["ended"].size(), 6u);
  EXPECT_EQ(got["ended"][5], json::parse(R"({"job": 6, "user": "carol", "file": "old-6.txt",
      "accepted": null, "started": null, "ended": "2027-01-15T08:00:00Z",
      "sheets": 1, "ink": 4, "sheets_used": 1, "ink_used": 4, "output": null,
      "outcome": "canceled"})"));

  const std::string html = CardsHtml({east});
  // Each fact is a piece of the card with its tags, so that a figure is found in its own place and
  // not just somewhere. The refusal is matched only up to its time. The line feed in bob's file
  // name is drawn as the four characters \x0a, which keeps the name on one line.
  for (const char* fact :
       {"data-printer=\"east\" data-source=\"record\"",
        "<dt>For new jobs</dt><dd>85 sheets, 2595 ink units, 3 free slots</dd>",
        "<dt>Refill</dt><dd>after this one, up to <code>Admin A4 2</code>, up to <code>Admin "
        "Ink 320</code></dd>",
        "<dt>Printing</dt><dd class=\"printing\"><span class=\"file\">report.txt</span> for "
        "alice: 1 of 3 sheets, 40 of 120 ink units used</dd>",
        "<dt>Refilling</dt><dd class=\"refilling\">paper, <code>Admin A4 20</code>: 10 of 20 "
        "sheets added, <b>1 s left</b></dd>",
        "<dt>Last refusal</dt><dd class=\"refusal\"><span class=\"file\">big.txt</span> for "
        "carol: paper low <small>at ",
        "Queue: 2 of 5 slots, 4 s of printing left",
        "<td class=\"user\">alice</td><td class=\"file\">report.txt</td><td>1 / 3</td><td>40 "
        "/ 120</td><td>3 s</td>",
        "<td class=\"file\">a\\x0ab&lt;i&gt;.txt</td>", "<h3>Last jobs</h3>",
        "<td class=\"file\">old-6.txt</td><td>1</td><td>4</td><td class=\"outcome\">canceled",
        "Changed 2027-01-15 08:00:00 &middot; from the status record"}) {
    EXPECT_NE(html.find(fact), std::string::npos) << fact << "\n" << html;
  }
  // Newest first and five at most gives old-6 down to old-2, which leaves out old-1.
  EXPECT_LT(html.find("old-6.txt"), html.find("old-2.txt")) << "newest first";
  EXPECT_EQ(html.find("old-1.txt"), std::string::npos) << "five at most";
  // These words mark ink reckoned from a board alone, as in RoomAndEveryPrinter; with a record the
  // figure is exact.
  EXPECT_EQ(html.find("at least"), std::string::npos) << "never a bound";

  // A supply short of what the queue still needs: 0 and the shortfall,
  // never a figure below 0. No refill, no refusal, no ended jobs.
  Board short_board{100, 2, 0, 1, "printing", {{"alice", 3, 120, 0}}, ""};
  StatusRecord short_record;
  short_record.time = At;
  // Only alice's job, with a file name and a start, but no refill, message or refusal in the
  // record around it.
  short_record.queue = {RecordOfPrinting().queue[0]};
  // Set back from the 1 sheet and 40 ink units of RecordOfPrinting(), so that the whole job is
  // still to print and agrees with short_board.
  short_record.queue[0].sheets_used = 0;
  short_record.queue[0].ink_used = 0;
  const Printer west = FromRecord("west", short_board, short_record);
  const json short_json = PrinterJson(west);
  // The job needs 3 sheets of 2 and 120 ink units of 100: short by 1 and by 20, with nothing left
  // for new jobs.
  EXPECT_EQ(short_json["headroom"]["paper"], 0);
  EXPECT_EQ(short_json["headroom"]["paper_short"], 1);
  EXPECT_EQ(short_json["headroom"]["ink"], 0);
  EXPECT_EQ(short_json["headroom"]["ink_short"], 20);
  EXPECT_TRUE(short_json["refill"].is_null());
  EXPECT_TRUE(short_json["refusal"].is_null());
  EXPECT_EQ(short_json["ended"], json::array());
  // Three sheets and no refill to wait for.
  EXPECT_EQ(short_json["board"]["jobs"][0]["seconds_left"], 3);
  const std::string short_html = CardsHtml({west});
  EXPECT_NE(short_html.find("0 sheets (short by 1), 0 ink units (short by 20), 4 free slots"),
            std::string::npos)
      << short_html;
  // The sections without content are left out altogether, headings included.
  EXPECT_EQ(short_html.find("Last jobs"), std::string::npos);
  EXPECT_EQ(short_html.find("Refilling"), std::string::npos);
}

TEST(WebRenderTest, RoomAndEveryPrinter) {
  // carol's job has used both its sheets and top has passed it, so it is ended, yet it still holds
  // its slot: it counts as queued and leaves 4 free slots, not 5.
  Board low{250, 8, 1, 1, "waiting", {{"carol", 2, 20, 2}}, ""};
  // The three states of a reading: a good board, a last good board with a problem since, and no
  // board at all.
  const std::vector<Printer> printers = {
      Showing("east", Printing()), Showing("west", low, "cut short at line 8"),
      Showing("north", std::nullopt, "there is no DisplayContent.txt")};
  const json all = PrintersJson(printers);
  // Queued is 2 for east and 1 for west, the ended job included. Only west is short of a supply,
  // and "waiting" does not count as printing.
  EXPECT_EQ(all["room"],
            json::parse(R"({"printers": 3, "printing": 1, "queued": 3, "short_of_supply": 1})"));
  EXPECT_EQ(all["capacity"], json::parse(R"({"ink": 3000, "paper": 100, "slots": 5})"));
  ASSERT_EQ(all["printers"].size(), 3u);
  const json& west = all["printers"][1];
  EXPECT_EQ(west["stale"], true);
  EXPECT_EQ(west["problem"], "cut short at line 8");
  EXPECT_EQ(west["board"]["ink_level"], "low");
  EXPECT_EQ(west["board"]["jobs"][0]["ended"], true);
  EXPECT_EQ(west["board"]["seconds_left"], 0);
  const json& north = all["printers"][2];
  EXPECT_TRUE(north["board"].is_null());
  EXPECT_TRUE(north["headroom"].is_null());
  // Stale means an old board is still shown; north has a problem but no board that could be out of
  // date.
  EXPECT_EQ(north["stale"], false);

  // The page shows the same facts.
  const std::string html = CardsHtml(printers);
  // Ink for east reads "at least 2555", the bound that the JSON gives as ink_exact false. For west
  // the figures are 8 - 2 = 6 sheets and 250 - 20 = 230 ink units, with no bound.
  for (const char* fact : {"<span>1 of 3 printers printing</span>",
                           "<span>3 jobs queued</span>",
                           "1 printer low or out of a supply",
                           "<h2>east</h2><span class=\"state\">printing</span>",
                           "2680 / 3000 units",
                           "88 / 100 sheets",
                           "85 sheets, at least 2555 ink units, 3 free slots",
                           "up to <code>Admin A4 12</code>, up to <code>Admin Ink 320</code>",
                           "Queue: 2 of 5 slots, 3 s of printing left",
                           "<td class=\"user\">alice</td><td>3</td><td>120</td><td>1</td>"
                           "<td><progress max=\"3\" value=\"1\"></progress></td><td>2 s</td>",
                           "<pre>Paper is low\n  100%s sure</pre>",
                           "Changed 2027-01-15 08:00:00",
                           "<article class=\"card stale\"",
                           "<b>STALE:</b> cut short at line 8; the last good board",
                           "250 / 3000 units</span><b class=\"mark\">LOW</b>",
                           "<tr class=\"ended\">",
                           "<td>ended</td>",
                           "6 sheets, 230 ink units, 4 free slots",
                           "No board yet: there is no DisplayContent.txt.",
                           "data-printer=\"east\" data-source=\"board\"",
                           "Changed 2027-01-15 08:00:00 &middot; from the board</footer>"}) {
    EXPECT_NE(html.find(fact), std::string::npos) << fact;
  }
  const std::string page = PageHtml(printers);
  // The refresh sits inside noscript, so a browser that runs app.js does not reload the page as
  // well.
  EXPECT_NE(page.find("<noscript><meta http-equiv=\"refresh\" content=\"2\"></noscript>"),
            std::string::npos);
  EXPECT_NE(page.find("<script src=\"/app.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
}

// A board a killed Korvu left behind still says "printing": the card says
// STOPPED, the JSON "running": false, and the room counts it as not printing.
// When the lock cannot tell, "running" is null and the board's word stands.
TEST(WebRenderTest, AStoppedKorvuIsShownStopped) {
  // Stopped with a board, not known with a board, and stopped without one. The boards of east and
  // west are equal, so any difference between their cards comes from the lock.
  const std::vector<Printer> printers = {
      Showing("east", Printing(), "", Serving::Stopped),
      Showing("west", Printing(), "", Serving::Unknown),
      Showing("north", std::nullopt, "there is no DisplayContent.txt", Serving::Stopped)};
  const json all = PrintersJson(printers);
  // Only west: its state is not known, so its board's "printing" is believed, while the same word
  // on east's board is not.
  EXPECT_EQ(all["room"]["printing"], 1);
  EXPECT_EQ(all["printers"][0]["running"], false);
  EXPECT_EQ(all["printers"][0]["board"]["state"], "printing") << "the board as it stands";
  EXPECT_TRUE(all["printers"][1]["running"].is_null());
  EXPECT_EQ(all["printers"][2]["running"], false);
  const std::string html = CardsHtml(printers);
  // The note quotes the board's state for east; north has no board, so its note ends after the
  // directory.
  for (const char* fact :
       {"<span>1 of 3 printers printing</span>",
        "<article class=\"card stopped\" data-printer=\"east\" "
        "data-source=\"board\"><header><h2>east</h2><span "
        "class=\"state\">STOPPED</span></header><p class=\"not-running\"><b>STOPPED:</b> Korvu "
        "is not running in <code>work/east</code>; its board said printing</p>",
        "<h2>west</h2><span class=\"state\">printing</span>",
        "<article class=\"card none stopped\" data-printer=\"north\"><header><h2>north</h2><span "
        "class=\"state\">STOPPED</span></header><p class=\"not-running\"><b>STOPPED:</b> Korvu "
        "is not running in <code>work/north</code></p>"}) {
    EXPECT_NE(html.find(fact), std::string::npos) << fact;
  }
  // korvu_running is there for each, so that an alert on 0 fires when the
  // lock cannot tell too; korvu_read_failed says which cannot be read.
  const std::string metrics = MetricsText(printers, UserLabels::Off);
  // Each sample ends in its line feed, so the whole value is matched. Not known and stopped both
  // give 0 for korvu_running; korvu_read_failed is 1 for west, whose lock cannot tell, and for
  // north, which has no board, but 0 for east, which was read well and is just stopped.
  for (const char* sample :
       {"korvu_running{printer=\"east\"} 0\n", "korvu_running{printer=\"west\"} 0\n",
        "korvu_running{printer=\"north\"} 0\n", "korvu_read_failed{printer=\"east\"} 0\n",
        "korvu_read_failed{printer=\"west\"} 1\n", "korvu_read_failed{printer=\"north\"} 1\n"}) {
    EXPECT_NE(metrics.find(sample), std::string::npos) << sample << metrics;
  }
}

TEST(WebRenderTest, HostileTextsAreEscaped) {
  // text is a std::string because one case holds a NUL, which would end a C string; that case
  // gives its length, 8, for the same reason. Its literal is split after \x1b because the c that
  // follows would be read as another hex digit. Tab and line feed stay as they are, other control
  // bytes become U+FFFD, and so does each byte that is not part of valid UTF-8: the encoded
  // surrogate ED A0 80 gives three.
  struct Case {
    const char* name;
    std::string text;
    std::string html;
  } cases[] = {
      {"markup", "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"quotes and ampersand", "a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"a closing tag", "</pre><script>x()</script>",
       "&lt;/pre&gt;&lt;script&gt;x()&lt;/script&gt;"},
      {"control bytes",
       std::string("a\0b\x1b"
                   "c\td\n",
                   8),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\td\n"},
      {"not UTF-8", "\xC3\xA9t\xC3\xA9 \xFF\xC3 \xED\xA0\x80",
       "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeHtml(c.text), c.html) << c.name;
    // One text goes into every field a board brings as text, so that a single field drawn without
    // escaping is enough to fail.
    Board board = Printing();
    board.jobs[0].user = c.text;
    board.message = c.text;
    board.state = c.text;
    // A stopped one draws its directory and the board's state in its note;
    // one with a record draws its file names, the refusal and the ended jobs.
    StatusRecord record = RecordOfPrinting();
    record.queue[0].user = record.queue[0].file = c.text;
    record.refusal->file = record.refusal->reason = c.text;
    record.ended.back().user = record.ended.back().file = c.text;
    // Showing() gets the text as name and problem too, and through the name as directory. The
    // three printers reach different parts of the card: the stale note, the note of a stopped one,
    // and the rows only a record has.
    const std::vector<Printer> printers = {Showing(c.text, board, c.text),
                                           Showing(c.text, board, c.text, Serving::Stopped),
                                           FromRecord(c.text, board, record)};
    const std::string html = CardsHtml(printers);
    // Each of the five texts holds one of these characters, so none may appear in the page
    // unchanged. A text with none of them would need no escaping and is compared with itself.
    EXPECT_EQ(html.find(c.text), c.text.find_first_of("<>\"'&\x1b\xFF") == std::string::npos
                                     ? html.find(c.text)
                                     : std::string::npos)
        << c.name << ": drawn as it came";
    // The cards have no image or script tag of their own, so a hit could only come from a text.
    EXPECT_EQ(html.find("<img"), std::string::npos) << c.name;
    EXPECT_EQ(html.find("<script"), std::string::npos) << c.name;
    // The JSON keeps the text, as valid UTF-8.
    const json parsed = json::parse(JsonText(PrintersJson(printers)));
    const std::string user = parsed["printers"][0]["board"]["jobs"][0]["user"];
    // Only the case that is not UTF-8 has these bytes. The others must come back byte for byte,
    // NUL and escape included; that one cannot be kept in valid JSON, so U+FFFD has to show in its
    // place.
    if (c.text.find('\xFF') == std::string::npos && c.text.find('\xED') == std::string::npos) {
      EXPECT_EQ(user, c.text) << c.name;
    } else {
      EXPECT_NE(user.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
    }
  }
}

// A name with a bidirectional control reads as another: "U+202E ecila" as
// "alice", "U+202E txt.exe" as "exe.txt". The page shows the control escaped,
// wherever a name or a text from the directory is drawn; the JSON keeps it.
TEST(WebRenderTest, NoNamePassesForAnother) {
  // The UTF-8 bytes of U+202E, right-to-left override.
  const std::string rlo = "\xE2\x80\xAE";
  Board board = Printing();
  board.jobs[1].user = rlo + "ecila";
  board.message = "job of " + rlo + "ecila canceled";
  StatusRecord record = RecordOfPrinting();
  // The board and the record both carry the name, because the card of west takes its jobs from the
  // record and that of east from the board.
  record.queue[1].user = rlo + "ecila";
  record.queue[0].file = rlo + "txt.exe";
  record.refusal->user = "al\xE2\x80\x8Bice";  // a zero-width space
  // Two cards, so that both ways of drawing a job's user are covered, along with the file name and
  // the refusal.
  const std::string html = CardsHtml({Showing("east", board), FromRecord("west", board, record)});
  EXPECT_EQ(html.find(rlo), std::string::npos) << html;
  EXPECT_EQ(html.find("\xE2\x80\x8B"), std::string::npos) << html;
  // The control is drawn as plain characters, a backslash, u and four lower-case hex digits, so
  // the letters after it keep their true order.
  for (const char* shown : {"<td class=\"user\">\\u202eecila</td>", "\\u202etxt.exe",
                            "job of \\u202eecila canceled", "for al\\u200bice"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown << "\n" << html;
  }
  EXPECT_EQ(PrinterJson(FromRecord("west", board, record))["board"]["jobs"][1]["user"],
            rlo + "ecila");
}

// One directory's long names (8,000 bytes a file name and a user) and texts
// take a bounded share of the cards, cut with a mark, so that the event that
// carries every printer's card stays far below what a stream may leave unsent.
TEST(WebRenderTest, LongTextsTakeABoundedShareOfTheCards) {
  // Far past the cuts of 128 bytes for a name and 1024 for the message, and repeated in every row:
  // the file names and users of two queued and five listed jobs alone would be 14 * 8000 = 112,000
  // bytes.
  const std::string name(8000, 'n');
  Board board = Printing();
  board.jobs[0].user = board.jobs[1].user = name;
  board.message = std::string(8000, 'm');
  board.state = std::string(8000, 's');
  StatusRecord record = RecordOfPrinting();
  for (StatusJob& job : record.queue) job.user = job.file = name;
  record.refusal->user = record.refusal->file = name;
  record.refusal->reason = std::string(8000, 'r');
  for (LoggedJob& job : record.ended) job.user = job.file = name;
  const std::string html = CardsHtml({FromRecord("east", board, record)});
  // 16 KiB for the one card, tags included.
  EXPECT_LT(html.size(), size_t{16} << 10);
  // The first 128 bytes, then an ellipsis, then at once the closing tag: nothing of the rest
  // follows.
  EXPECT_NE(html.find(std::string(128, 'n') + "\xE2\x80\xA6<"), std::string::npos) << html;
  EXPECT_NE(html.find(std::string(1024, 'm') + "\xE2\x80\xA6"), std::string::npos);
  // Holds for the whole card, so no place draws a name past the cut, the line of the printing job
  // and the refusal included.
  EXPECT_EQ(html.find(std::string(129, 'n')), std::string::npos);
  EXPECT_EQ(PrinterJson(FromRecord("east", board, record))["board"]["jobs"][0]["user"], name)
      << "the JSON keeps the whole name";
}

// /metrics per user: the 100 users who used the most sheets have series of
// their own, the rest (and those past what a log's counts keep apart) are
// summed as "other"; a log not yet counted whole shows no counters at all.
TEST(WebMetricsTest, UserSeriesAreBoundedAndCountsUnderWayAreNotShown) {
  // log_whole is left as it starts, not set, which is the state of a log still being counted.
  Printer printer = Showing("east", Printing());
  // Each user has one job and as many sheets as its number, so the order by sheets is known: u151
  // to u250 are the top 100.
  for (int i = 1; i <= 250; ++i) {
    JobTotals& totals = printer.log.users["u" + std::to_string(i)];
    totals.jobs[0] = 1;
    totals.sheets_used = i;
  }
  // With 1000 sheets this user would come first if ranked, and its series would have the same
  // labels as the sum. It is added to the sum instead and takes none of the 100 places.
  printer.log.users["other"].sheets_used = 1000;  // a user named "other"
  // The users past the log's own limit. The sum is then 11,325 for u1 to u150, 1000 and 7: 12,332.
  printer.log.other_users.sheets_used = 7;
  EXPECT_EQ(MetricsText({printer}, UserLabels::On).find("korvu_jobs_total{"), std::string::npos)
      << "counting under way";

  printer.log_whole = true;
  const std::string text = MetricsText({printer}, UserLabels::On);
  // 100 users and "other". The line feed in front counts sample lines only, not a mention of the
  // name within a line.
  EXPECT_EQ(Occurrences(text, "\nkorvu_sheets_used_total{"), 101u);
  EXPECT_NE(text.find("korvu_sheets_used_total{printer=\"east\",user=\"u250\"} 250\n"),
            std::string::npos);
  // The last user to get a series; u150, one sheet fewer, is already in the sum.
  EXPECT_NE(text.find("korvu_sheets_used_total{printer=\"east\",user=\"u151\"} 151\n"),
            std::string::npos);
  EXPECT_EQ(text.find("user=\"u150\""), std::string::npos);
  // 1 + ... + 150, the user named "other" and those past the kept ones.
  EXPECT_NE(text.find("korvu_sheets_used_total{printer=\"east\",user=\"other\"} " +
                      std::to_string(150 * 151 / 2 + 1000 + 7) + "\n"),
            std::string::npos)
      << text;
  // One job each for u1 to u150. The user named "other" and the users past the limit were given
  // sheets but no jobs, so they add 0.
  EXPECT_NE(
      text.find("korvu_jobs_total{printer=\"east\",user=\"other\",outcome=\"printed\"} 150\n"),
      std::string::npos);
}

}  // namespace
}  // namespace korvu

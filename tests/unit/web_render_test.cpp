// korvu-web's pictures of the printers: the JSON and the HTML of the same
// boards, and the escaping of every text a board brings.
#include "web_render.h"

#include <gtest/gtest.h>

namespace korvu {
namespace {

using nlohmann::json;

Printer Showing(std::string name, std::optional<Board> board, std::string problem = "",
                Serving serving = Serving::Running) {
  const std::string dir = "work/" + name;
  return Printer{std::move(name), BoardView{dir, std::move(board), "2027-01-15 08:00:00",
                                            std::move(problem), serving}};
}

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
  EXPECT_EQ(PrinterJson(Showing("east", Printing())), json::parse(R"({
    "name": "east", "dir": "work/east", "running": true, "changed": "2027-01-15 08:00:00",
    "stale": false, "problem": null,
    "board": {"state": "printing", "ink": 2680, "ink_level": "ok", "paper": 88,
              "paper_level": "ok", "top": 0, "end": 2, "seconds_left": 3,
              "message": "Paper is low\n  100%s sure",
              "jobs": [{"slot": 0, "user": "alice", "sheets": 3, "ink": 120, "printed": 1,
                        "seconds_left": 2, "ended": false},
                       {"slot": 1, "user": "bob", "sheets": 1, "ink": 5, "printed": 0,
                        "seconds_left": 1, "ended": false}]},
    "headroom": {"paper": 85, "ink": 2555, "ink_exact": false, "free_slots": 3,
                 "paper_refill": 12, "ink_refill": 320}})"));
}

TEST(WebRenderTest, RoomAndEveryPrinter) {
  Board low{250, 8, 1, 1, "waiting", {{"carol", 2, 20, 2}}, ""};
  const std::vector<Printer> printers = {
      Showing("east", Printing()), Showing("west", low, "cut short at line 8"),
      Showing("north", std::nullopt, "there is no DisplayContent.txt")};
  const json all = PrintersJson(printers);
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
  EXPECT_EQ(north["stale"], false);

  // The page shows the same facts.
  const std::string html = CardsHtml(printers);
  for (const char* fact :
       {"<span>1 of 3 printers printing</span>", "<span>3 jobs queued</span>",
        "1 printer low or out of a supply", "<h2>east</h2><span class=\"state\">printing</span>",
        "2680 / 3000 units", "88 / 100 sheets", "85 sheets, at least 2555 ink units, 3 free slots",
        "up to <code>Admin A4 12</code>, up to <code>Admin Ink 320</code>",
        "Queue: 2 of 5 slots, 3 s of printing left",
        "<td class=\"user\">alice</td><td>3</td><td>120</td><td>1</td>"
        "<td><progress max=\"3\" value=\"1\"></progress></td><td>2 s</td>",
        "<pre>Paper is low\n  100%s sure</pre>", "Changed 2027-01-15 08:00:00",
        "<article class=\"card stale\"", "<b>STALE:</b> cut short at line 8; the last good board",
        "250 / 3000 units</span><b class=\"mark\">LOW</b>", "<tr class=\"ended\">",
        "<td>ended</td>", "6 sheets, 230 ink units, 4 free slots",
        "No board yet: there is no DisplayContent.txt."}) {
    EXPECT_NE(html.find(fact), std::string::npos) << fact;
  }
  const std::string page = PageHtml(printers);
  EXPECT_NE(page.find("<noscript><meta http-equiv=\"refresh\" content=\"2\"></noscript>"),
            std::string::npos);
  EXPECT_NE(page.find("<script src=\"/app.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
}

// A board a killed Korvu left behind still says "printing": the card says
// STOPPED, the JSON "running": false, and the room counts it as not printing.
// When the lock cannot tell, "running" is null and the board's word stands.
TEST(WebRenderTest, AStoppedKorvuIsShownStopped) {
  const std::vector<Printer> printers = {
      Showing("east", Printing(), "", Serving::Stopped),
      Showing("west", Printing(), "", Serving::Unknown),
      Showing("north", std::nullopt, "there is no DisplayContent.txt", Serving::Stopped)};
  const json all = PrintersJson(printers);
  EXPECT_EQ(all["room"]["printing"], 1);
  EXPECT_EQ(all["printers"][0]["running"], false);
  EXPECT_EQ(all["printers"][0]["board"]["state"], "printing") << "the board as it stands";
  EXPECT_TRUE(all["printers"][1]["running"].is_null());
  EXPECT_EQ(all["printers"][2]["running"], false);
  const std::string html = CardsHtml(printers);
  for (const char* fact :
       {"<span>1 of 3 printers printing</span>",
        "<article class=\"card stopped\" data-printer=\"east\"><header><h2>east</h2><span "
        "class=\"state\">STOPPED</span></header><p class=\"not-running\"><b>STOPPED:</b> Korvu "
        "is not running in <code>work/east</code>; its board said printing</p>",
        "<h2>west</h2><span class=\"state\">printing</span>",
        "<article class=\"card none stopped\" data-printer=\"north\"><header><h2>north</h2><span "
        "class=\"state\">STOPPED</span></header><p class=\"not-running\"><b>STOPPED:</b> Korvu "
        "is not running in <code>work/north</code></p>"}) {
    EXPECT_NE(html.find(fact), std::string::npos) << fact;
  }
}

TEST(WebRenderTest, HostileTextsAreEscaped) {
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
    Board board = Printing();
    board.jobs[0].user = c.text;
    board.message = c.text;
    board.state = c.text;
    // A stopped one draws its directory and the board's state in its note.
    const std::vector<Printer> printers = {Showing(c.text, board, c.text),
                                           Showing(c.text, board, c.text, Serving::Stopped)};
    const std::string html = CardsHtml(printers);
    EXPECT_EQ(html.find(c.text), c.text.find_first_of("<>\"'&\x1b\xFF") == std::string::npos
                                     ? html.find(c.text)
                                     : std::string::npos)
        << c.name << ": drawn as it came";
    EXPECT_EQ(html.find("<img"), std::string::npos) << c.name;
    EXPECT_EQ(html.find("<script"), std::string::npos) << c.name;
    // The JSON keeps the text, as valid UTF-8.
    const json parsed = json::parse(JsonText(PrintersJson(printers)));
    const std::string user = parsed["printers"][0]["board"]["jobs"][0]["user"];
    if (c.text.find('\xFF') == std::string::npos && c.text.find('\xED') == std::string::npos) {
      EXPECT_EQ(user, c.text) << c.name;
    } else {
      EXPECT_NE(user.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvu

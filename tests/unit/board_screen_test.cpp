// The viewer's picture of a board, without a terminal.
#include "board_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/text_shown.h"
#include "support/hostile_files.h"
#include "support/status_fixtures.h"

namespace korvu {
namespace {

using Lines = std::vector<std::string>;
using test::TerminalColumns;

// Leaves the view's status record unset, so RenderBoard has the board alone to draw from: the
// queue rows carry a progress bar and no file name. An empty problem means the board is current,
// and the title takes "demo" from the first field.
PrinterSnapshot Showing(Board board) {
  return PrinterSnapshot{"demo", std::move(board), "2027-01-15 08:00:00", ""};
}

// Two jobs of five slots, from slot 0 up to but not including slot 2. The numbers after a user are
// sheets asked, ink asked and sheets printed. The "%s" in the message has to reach the screen as
// it stands, so board text must not be used as a format string.
Board Printing() {
  return Board{2680,
               88,
               0,
               2,
               "printing",
               {{"alice", 3, 120, 1}, {"bob", 1, 5, 0}},
               "Paper is low\n  100%s sure"};
}

// Headroom is what remains once the queue is served: 88 sheets less 2 still due to alice and 1 to
// bob gives 85. The board does not tell how much of alice's 120 ink units is already used, so both
// jobs count in full, 2680 - 120 - 5 = 2555, and the line says "at least".
TEST(RenderBoardTest, PrintingBoardAt80By24) {
  // Bars round down: 2680 * 30 / 3000 is 26.8 and 88 * 30 / 100 is 26.4, so both show 26 marks,
  // and 1 of 3 sheets gives 3 marks of 10. A sheet counts as one second. The refill figures are
  // the room left, 100 - 88 = 12 and 3000 - 2680 = 320.
  EXPECT_EQ(RenderBoard(Showing(Printing()), 80, 23),
            (Lines{
                "Korvu board of demo",
                "",
                "State     printing",
                "Ink       [##########################....]  2680 / 3000 units",
                "Paper     [##########################....]    88 / 100 sheets",
                "Headroom  85 sheets, at least 2555 ink units, 3 free slots",
                "Refill    up to Admin A4 12, up to Admin Ink 320",
                "Changed   2027-01-15 08:00:00",
                "",
                "Queue     2 of 5 slots, 3 s of printing left",
                "Slot  User              Sheets     Ink  Printed  Progress        Left",
                "   0  alice                  3     120        1  [###.......]     2 s",
                "   1  bob                    1       5        0  [..........]     1 s",
                "",
                "Message",
                "Paper is low",
                "  100%s sure",
            }));
}

// Whether Korvu runs is the lock's to tell: a board a killed Korvu left
// behind still says "printing". When the lock cannot tell, the board's word
// stands.
TEST(RenderBoardTest, StateOfAStoppedKorvu) {
  struct Case {
    Serving serving;
    const char* state;
    const char* line;
  } cases[] = {
      {Serving::Running, "printing", "State     printing"},
      {Serving::Unknown, "printing", "State     printing"},
      {Serving::Stopped, "printing",
       "State     STOPPED (Korvu is not running; the board said printing)"},
      {Serving::Stopped, "wa\x1bting",
       "State     STOPPED (Korvu is not running; the board said wa?ting)"},
  };
  for (const Case& c : cases) {
    PrinterSnapshot view = Showing(Printing());
    view.board->state = c.state;
    view.serving = c.serving;
    const Lines lines = RenderBoard(view, 80, 24);
    // The state is on the third line, after the title and the line kept for a STALE notice. In the
    // last case the escape character of the state becomes one question mark inside the longer
    // STOPPED text too.
    EXPECT_EQ(lines[2], c.line) << c.line;
    EXPECT_EQ(lines[3], "Ink       [##########################....]  2680 / 3000 units")
        << "the rest of the last board stays";
  }
}

// The pairs sit on the edges of the two warnings. LOW starts below a tenth of the full supply: 300
// and 10 are still plain, 299 and 9 are LOW, and 299 * 30 / 3000 = 2.99 rounds down to 2 marks.
// OUT covers zero and anything below it.
TEST(RenderBoardTest, SupplyGauges) {
  struct Case {
    // Figures outside the real range keep their value in print, while the bar is held between 0
    // and 30 marks. The number is padded to five columns, so -2147483648 pushes the rest of its
    // line to the right instead of being cut.
    int ink, paper;
    const char* ink_line;
    const char* paper_line;
  } cases[] = {
      {3000, 100, "Ink       [##############################]  3000 / 3000 units",
       "Paper     [##############################]   100 / 100 sheets"},
      {300, 10, "Ink       [###...........................]   300 / 3000 units",
       "Paper     [###...........................]    10 / 100 sheets"},
      {299, 9, "Ink       [##............................]   299 / 3000 units  LOW",
       "Paper     [##............................]     9 / 100 sheets  LOW"},
      {0, 0, "Ink       [..............................]     0 / 3000 units  OUT",
       "Paper     [..............................]     0 / 100 sheets  OUT"},
      {-20, -1, "Ink       [..............................]   -20 / 3000 units  OUT",
       "Paper     [..............................]    -1 / 100 sheets  OUT"},
      {-2147483647 - 1, 2147483647,
       "Ink       [..............................] -2147483648 / 3000 units  OUT",
       "Paper     [##############################] 2147483647 / 100 sheets"},
  };
  for (const Case& c : cases) {
    // No jobs and no message, so nothing but the two supplies differs from case to case.
    const Lines lines =
        RenderBoard(Showing(Board{c.ink, c.paper, 0, 0, "waiting", {}, ""}), 80, 24);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], c.ink_line) << c.ink;
    EXPECT_EQ(lines[4], c.paper_line) << c.paper;
  }
}

// The rows hold job figures that do not add up. More printed than asked (3 of 2) and a job of 0
// sheets both give a full bar and 0 s; a printed count of -1 gives an empty bar and 4 - (-1) = 5
// s.
TEST(RenderBoardTest, QueueRows) {
  // Slot 0 has ended and waits for the shift; its time no longer counts.
  const Board board{100,
                    100,
                    1,
                    4,
                    "waiting",
                    {{"alice", 3, 120, 2},
                     {"a_name_longer_than_sixteen", 2, 4, 3},
                     {"empty\tfile", 0, 0, 0},
                     {"carol", 4, 40, -1}},
                    ""};
  // The total of 5 s is carol's alone: the two jobs before her have nothing left, and alice's one
  // missing sheet is left out because slot 0 lies before the first slot still to print, 1. Her
  // slot still counts among the 4 of 5.
  const Lines lines = RenderBoard(Showing(board), 80, 24);
  // Nine lines come before the queue: title, notice, state, two supplies, headroom, refill, change
  // time and a blank. A user name gets 16 columns, so a longer one keeps 15 and ends in "~"; a tab
  // fills up to the next multiple of 8, here 5 letters and 3 spaces.
  EXPECT_EQ(Lines(lines.begin() + 9, lines.begin() + 15),
            (Lines{
                "Queue     4 of 5 slots, 5 s of printing left",
                "Slot  User              Sheets     Ink  Printed  Progress        Left",
                "   0  alice                  3     120        2  [######....]   ended",
                "   1  a_name_longer_t~       2       4        3  [##########]     0 s",
                "   2  empty   file           0       0        0  [##########]     0 s",
                "   3  carol                  4      40       -1  [..........]     5 s",
            }));
}

// Any int a board line may hold: the seconds left never overflow.
TEST(RenderBoardTest, NumbersAtTheEndsOfInt) {
  // For "max" the seconds left are 2147483647 - (-2147483648) = 4294967295, twice what an int
  // holds, so the subtraction has to be done in a wider type. "min" asks for less than it has
  // printed, which gives 0 s and a full bar.
  const Board board{
      0, 0,          0,
      2, "printing", {{"max", 2147483647, 0, -2147483647 - 1}, {"min", -2147483647 - 1, 0, 1}},
      ""};
  // The row of "max" is 81 columns long, so the usual width of 80 would cut its last character.
  const Lines lines = RenderBoard(Showing(board), 100, 24);
  const auto queue = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Queue");
  });
  ASSERT_LE(queue + 4, lines.end());
  EXPECT_EQ(Lines(queue, queue + 4),
            (Lines{
                "Queue     2 of 5 slots, 4294967295 s of printing left",
                "Slot  User              Sheets     Ink  Printed  Progress        Left",
                "   0  max               2147483647       0  -2147483648  [..........]"
                "4294967295 s",
                "   1  min               -2147483648       0        1  [##########]     0 s",
            }));
}

// No text of a board reaches the terminal with a control character of C0 or
// C1 in it: an escape, CSI as U+009B or as the lone byte 0x9B, NEL (U+0085),
// nor with a byte that is no UTF-8, which a terminal would draw in a width of
// its own. Other characters, a no-break space (U+00A0) among them, stay.
TEST(RenderBoardTest, ControlCharactersAreShownAsQuestionMarks) {
  // Just the escape character is replaced; the "[2J" after it stays as harmless letters, because
  // without its introducer a terminal takes it as plain text.
  EXPECT_EQ(Printable("a\x1b[2Jb"), "a?[2Jb");
  // U+009B takes two bytes in UTF-8 and gives one mark, since it is one character. The literal is
  // split because a hex escape takes in every hex digit that follows, and the "2" would otherwise
  // become part of it.
  EXPECT_EQ(Printable("a\xc2\x9b"
                      "2Jb"),
            "a?2Jb");
  EXPECT_EQ(Printable("a\x9b"
                      "2Jb"),
            "a?2Jb");
  // Seven bytes but four characters, hence four marks: U+0085, the first and last of C1 (U+0080
  // and U+009F), and DEL, which lies outside both control ranges.
  EXPECT_EQ(Printable("\xc2\x85\xc2\x80\xc2\x9f\x7f"), "????");
  // U+00A0 is the first character after C1, so it guards the upper edge of the check; the two
  // after it show that valid sequences of two and three bytes pass unchanged.
  EXPECT_EQ(Printable("\xc2\xa0\xc3\xa9\xe2\x82\xac"), "\xc2\xa0\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(Printable("\xc2"), "?") << "a lead byte cut short";
  EXPECT_EQ(Printable("a\xa0\xbf"), "a??") << "lone continuation bytes";
  // No overlong form or surrogate is taken as a character, so none can carry
  // a control past the check: U+009B as E0 82 9B, and a surrogate.
  EXPECT_EQ(Printable("a\xe0\x82\x9b"
                      "2Jb"),
            "a???2Jb");
  // Bytes that form no valid character are marked one by one, three here, unlike a C1 control,
  // whose two bytes share one mark.
  EXPECT_EQ(Printable("\xed\xa0\x80"), "???");

  // The same control goes into the state, a user and the message, so that each way board text
  // takes to the screen is tried, not Printable alone. The problem text and the name in the title
  // follow below.
  const std::string csi = "\xc2\x9b";
  Board board{100,
              100,
              0,
              1,
              "print" + csi + "ing",
              {{"ali" + csi + "ce", 1, 1, 0}},
              "Message" + csi + "2J"};
  const Lines lines = RenderBoard(Showing(board), 80, 24);
  EXPECT_EQ(lines[2], "State     print?ing");
  // The row is searched for as a whole, which also checks that the mark counts as one column when
  // the user field is padded.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   0  ali?ce                 1       1        0  [..........]     1 s"),
            lines.end());
  EXPECT_EQ(lines.back(), "Message?2J");
  // The problem text may quote bytes of a broken board file, so the notice has to clean it as
  // well; here the control is the lone byte, not its UTF-8 form.
  PrinterSnapshot stale = Showing(board);
  stale.problem =
      "line 1 is not a number: \"\x9b"
      "2J\"";
  EXPECT_EQ(RenderBoard(stale, 80, 24)[1],
            "STALE: line 1 is not a number: \"?2J\"; the last good board is shown");
  EXPECT_EQ(RenderBoard(PrinterSnapshot{"demo\x9b", std::nullopt, "", "\x1b"}, 80, 24),
            (Lines{"Korvu board of demo?", "", "No board yet: ?.",
                   "The screen fills in when Korvu writes DisplayContent.txt."}));
}

// The message has four lines, but the 85 x's wrap at 80 columns into 80 and 5, so it takes five
// rows. Its final newline ends the last line and adds no empty row.
TEST(RenderBoardTest, MessageKeepsItsLinesAndFitsTheHeight) {
  Board board{
      3000, 100, 0, 0, "waiting", {}, "User List\nalice\n\tbob\n" + std::string(85, 'x') + "\n"};
  // A height of 0 means no limit: the whole message is shown.
  Lines lines = RenderBoard(Showing(board), 80, 0);
  EXPECT_EQ(lines[5], "Headroom  100 sheets, 3000 ink units, 5 free slots");
  // With a supply full there is no amount to offer, so the line says so instead of "up to 0".
  EXPECT_EQ(lines[6], "Refill    no Admin A4 (full), no Admin Ink (full)");
  EXPECT_EQ(Lines(lines.begin() + 11, lines.end()),
            (Lines{"Message", "User List", "alice", "        bob", std::string(80, 'x'), "xxxxx"}));

  // Twelve rows hold the fixed part alone; with two more, one message line
  // and the count of those left out.
  lines = RenderBoard(Showing(board), 80, 12);
  EXPECT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "Message");
  // Fourteen rows less the twelve fixed ones leave two: one for "User List" and one for the count.
  // The count is of wrapped rows, 5 - 1 = 4, not of newlines in the message.
  lines = RenderBoard(Showing(board), 80, 14);
  EXPECT_EQ(Lines(lines.begin() + 11, lines.end()),
            (Lines{"Message", "User List", "... 4 more lines"}));

  board.message = "";
  lines = RenderBoard(Showing(board), 80, 24);
  // An empty message puts "(none)" on the heading's own line, so no row is spent on an empty body.
  EXPECT_EQ(lines.back(), "Message   (none)");
}

TEST(RenderBoardTest, NoBoardYetAndStaleBoard) {
  // Without a board there is nothing to draw gauges or a queue from, so the screen is just these
  // four lines, with the problem given as the reason.
  EXPECT_EQ(
      RenderBoard(PrinterSnapshot{"demo", std::nullopt, "", "the board file is empty"}, 80, 24),
      (Lines{"Korvu board of demo", "", "No board yet: the board file is empty.",
             "The screen fills in when Korvu writes DisplayContent.txt."}));

  // A board together with a problem text is what makes a view stale: the last good figures stay
  // and the notice says why they are old.
  PrinterSnapshot stale = Showing(Printing());
  stale.problem = "cut short at line 12";
  Lines lines = RenderBoard(stale, 80, 24);
  EXPECT_EQ(lines[1], "STALE: cut short at line 12; the last good board is shown");
  // The notice takes the line that is otherwise blank, so no row below moves; with it emptied
  // again the whole screen can be compared with the fresh one.
  lines[1] = "";
  EXPECT_EQ(lines, RenderBoard(Showing(Printing()), 80, 24)) << "the rest is the last good board";
}

TEST(RenderBoardTest, EveryLineFitsTheScreen) {
  Board board = Printing();
  // The third name starts with a two-byte character and is too long for its field, so cuts by
  // field and by screen width both have to respect character bounds. The end slot moves to 3 to
  // bring the job into the queue.
  board.jobs.push_back({"\xC3\xA9lodie_with_a_long_name", 9, 9, 9});
  board.end = 3;
  // One line far wider than the screen, empty lines, accented letters and a long run of newlines,
  // so wrapping and the cut to the height are both at work at each size tried.
  board.message = std::string(300, 'm') + "\n\n\xC3\xA9t\xC3\xA9\n" + std::string(50, '\n');
  for (int width = 1; width <= 100; ++width) {
    for (int height = 1; height <= 30; ++height) {
      const Lines lines = RenderBoard(Showing(board), width, height);
      ASSERT_LE(lines.size(), static_cast<size_t>(height)) << width << "x" << height;
      for (const std::string& line : lines) {
        // Counts characters by leaving out UTF-8 continuation bytes, those of the form 10xxxxxx:
        // 0xC3 is counted, 0xA9 is not. This equals columns here because each character of this
        // board is one column wide.
        const auto columns =
            std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        ASSERT_LE(columns, width) << width << "x" << height << ": " << line;
        // A tab or newline inside a line would move the cursor, and the width measured above would
        // no longer hold.
        ASSERT_EQ(line.find_first_of("\t\n"), std::string::npos) << line;
      }
    }
  }
  // Cut at a character's start, never inside its bytes.
  EXPECT_EQ(RenderBoard(Showing(board), 10, 24)[13], "   2  \xC3\xA9lod");
}

// Names that a terminal draws wider or narrower than one column a byte or a
// character: every line still fits the screen as the terminal measures it,
// and no name passes for another by its bidirectional controls.
TEST(RenderBoardTest, HostileNamesFitTheScreenAndShowTheirControls) {
  // Each expected user fills the 16 columns of its field. Wide characters take two columns each:
  // seven make 14, "~" makes 15 and a space pads the rest, as an eighth would leave no column for
  // the "~". A bidirectional or zero-width control is written out as six visible characters, which
  // count towards the 16.
  struct Case {
    const char* name;
    std::string user;
    std::string message;
    std::string shown;  // the user as its queue row shows it
  } cases[] = {
      {"lone bytes A0 to BF", std::string(40, '\xA0'), std::string(300, '\xBF'),
       std::string(15, '?') + "~"},
      {"wide characters",
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D"
       "\xE5\xAD\x97\xE4\xB8\xAD",
       std::string(100, '\xE4') + std::string(150, '\xB8') +
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D~ "},
      {"right-to-left override",
       "\xE2\x80\xAE"
       "ecila",
       "job of \xE2\x80\xAE"
       "ecila",
       "\\u202eecila     "},
      {"zero-width space and isolate",
       "al\xE2\x80\x8Bi\xE2\x81\xA6"
       "ce",
       "", "al\\u200bi\\u2066~"},
  };
  for (const Case& c : cases) {
    Board board = Printing();
    // The second job gets the name, so its row can be found by its slot number, 1, while alice's
    // row stays ordinary.
    board.jobs[1].user = c.user;
    board.message = c.message;
    const Lines lines = RenderBoard(Showing(board), 80, 40);
    for (const std::string& line : lines) {
      EXPECT_GE(TerminalColumns(line), 0) << c.name << ": " << line;
      // Measured with TerminalColumns, since a count of characters as in EveryLineFitsTheScreen
      // would take a wide character for one column.
      EXPECT_LE(TerminalColumns(line), 80) << c.name << ": " << line;
    }
    const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("   1  ");
    });
    ASSERT_NE(row, lines.end()) << c.name;
    // The user starts after six columns of slot number and spaces, all single bytes, so a byte
    // offset serves; the length compared is in bytes too, as the expected text may hold longer
    // characters.
    EXPECT_EQ(row->substr(6, c.shown.size()), c.shown) << c.name;
  }
  EXPECT_EQ(Printable("job of \xE2\x80\xAE"
                      "ecila"),
            "job of \\u202eecila");
}

// 2027-01-15 08:00:00 UTC.
constexpr time_t BoardSecond = 1'800'000'000;
// One moment serves as the time of the record, of a job's start and of a refill's start, so the
// expected seconds left do not depend on when the test runs.
const WallTime At{std::chrono::seconds(BoardSecond)};

// The record Korvu 4711 writes with `board` at `At`, the queued jobs' files
// named by `files` from slot top.
StatusRecord RecordOf(const Board& board, const std::vector<std::string>& files) {
  // The process number 4711 is also the one in ViewOf's default lock answer, so a record made here
  // belongs to the Korvu that is running unless a case changes it.
  return test::RecordWithBoard(board, 4711, At, files);
}

// Sets what was used and leaves the amounts asked for at their defaults, because the list of last
// jobs shows the used figures.
LoggedJob Ended(const char* user, const char* file, int sheets_used, int ink_used,
                JobOutcome outcome) {
  LoggedJob job;
  job.user = user;
  job.file = file;
  job.sheets_used = sheets_used;
  job.ink_used = ink_used;
  job.outcome = outcome;
  return job;
}

// The view Refresh makes of `board`, modified `board_later` seconds after
// `record` was written, with `server` the lock's answer.
PrinterSnapshot ViewOf(const Board& board, const StatusRecord& record,
                       const ServerPresence& server = {Serving::Running, 4711, ""},
                       int board_later = 0) {
  PrinterSnapshot view{"demo"};
  BoardRead read;
  read.found = BoardFound::Board;
  read.board = board;
  // By default the board's file time equals the record's to the nanosecond; a positive board_later
  // makes the board the newer of the two.
  read.modified = {BoardSecond + board_later, 500'000'000};
  // The view goes through the real Update, which settles whether the record is shown with the
  // board, so these tests cover that choice as well as the drawing.
  Update(view, StatusRead{record, "", {BoardSecond, 500'000'000}}, read, server);
  // Set after Update, so that the "Changed" line is this fixed text whatever Update has left
  // there.
  view.changed = "2027-01-15 08:00:00";
  return view;
}

// What the screen shows from the status record, one state of the print
// room a case, and when it shows the board alone.
TEST(RenderStatusTest, StatesAt80By24) {
  const Board idle{2905, 96, 0, 0, "waiting", {}, ""};
  StatusRecord idle_record = RecordOf(idle, {});
  // Ended jobs are kept oldest first and drawn in reverse, so carol comes out on top. The newline
  // in bob's file name must not break the row: it is shown as \x0a.
  idle_record.ended = {Ended("alice", "a.txt", 1, 4, JobOutcome::Printed),
                       Ended("bob", "new\nline.txt", 1, 5, JobOutcome::Printed),
                       Ended("carol", "long.txt", 1, 120, JobOutcome::Canceled)};

  const Board printing = Printing();
  StatusRecord printing_record = RecordOf(printing, {"report.txt", "a b.txt"});
  printing_record.message = printing.message;
  // A start time marks the head job as being printed, which brings up the "Printing" line.
  printing_record.queue[0].started = At;
  // With 40 of 120 units used, the job still needs 80, so the headroom is 2680 - 80 - 5 = 2595,
  // where the board alone can promise just 2555.
  printing_record.queue[0].ink_used = 40;

  const Board refilling{2680, 78, 0, 1, "Recharging", {{"alice", 3, 120, 1}}, ""};
  StatusRecord refilling_record = RecordOf(refilling, {"report.txt"});
  refilling_record.queue[0].started = At;
  refilling_record.queue[0].ink_used = 40;
  // Ten of the 20 sheets are in already and counted in the 78. The other 10 are still to come, so
  // the next refill may bring 100 - 78 - 10 = 12, not 22.
  refilling_record.refill = StatusRefill{1, Supply::Paper, 20, 10, 1, At};

  // The canceled job has left its slot's printing and waits for the shift.
  const Board canceled{
      2640, 87, 1, 1, "wating", {{"alice", 3, 120, 2}}, "Current Printing is canceled."};
  // The first slot still to print is 1, equal to the end, so no queued job is left to name a file
  // for; that is why the row of slot 0 has an empty file column.
  StatusRecord canceled_record = RecordOf(canceled, {});
  canceled_record.ended = {Ended("alice", "report.txt", 2, 80, JobOutcome::Canceled)};
  // Asked for 3 sheets and 120 units, used 2 and 80. The last jobs show the used pair, while the
  // headroom takes off the full one: 87 - 3 = 84 and 2640 - 120 = 2520.
  canceled_record.ended[0].sheets = 3;
  canceled_record.ended[0].ink = 120;

  // The head job still needs 3 sheets and 90 units against 1 and 20 at hand, so it is short by 2
  // and by 70. Both bars round down to no marks, yet the word is LOW, as neither supply is at
  // zero.
  const Board refused{
      20, 1, 0, 1, "printing", {{"alice", 4, 100, 1}}, "paper low\n  Reject command!"};
  StatusRecord refused_record = RecordOf(refused, {"report.txt"});
  refused_record.queue[0].started = At;
  refused_record.queue[0].ink_used = 10;
  StatusRefusal refusal;
  refusal.user = "bob";
  refusal.file = "big\x1b.txt";
  // The reason ends in a newline, which has to go for the refusal to fit on its one line.
  refusal.reason = "paper low\n";
  refused_record.refusal = refusal;

  // An earlier Korvu's record beside the board of one that writes none.
  StatusRecord earlier_record = printing_record;
  earlier_record.pid = 4700;
  // Differs from the board's 88, so the screen would give it away if this record were used after
  // all.
  earlier_record.paper = 90;

  const std::string board_printing_rest[] = {
      "Ink       [##########################....]  2680 / 3000 units",
      "Paper     [##########################....]    88 / 100 sheets",
      "Headroom  85 sheets, at least 2555 ink units, 3 free slots",
      "Refill    up to Admin A4 12, up to Admin Ink 320",
      "Changed   2027-01-15 08:00:00",
      "",
      "Queue     2 of 5 slots, 3 s of printing left",
      "Slot  User              Sheets     Ink  Printed  Progress        Left",
      "   0  alice                  3     120        1  [###.......]     2 s",
      "   1  bob                    1       5        0  [..........]     1 s",
      "",
      "Message",
      "Paper is low",
      "  100%s sure"};
  // Builds the screen expected when the record is left out: the rows from the supplies down are
  // the same, and just the state line depends on the case.
  const auto board_alone = [&](const char* state) {
    Lines lines{"Korvu board of demo", "", state};
    lines.insert(lines.end(), std::begin(board_printing_rest), std::end(board_printing_rest));
    return lines;
  };

  struct Case {
    const char* name;
    PrinterSnapshot view;
    Lines screen;
  };
  const Case cases[] = {
      {"idle, the last jobs newest first",
       ViewOf(idle, idle_record),
       {"Korvu board of demo", "", "State     waiting",
        "Ink       [#############################.]  2905 / 3000 units",
        "Paper     [############################..]    96 / 100 sheets",
        "Headroom  96 sheets, 2905 ink units, 5 free slots",
        "Refill    up to Admin A4 4, up to Admin Ink 95", "Changed   2027-01-15 08:00:00", "",
        "Queue     empty", "", "Message   (none)", "",
        "Last jobs User              File                  Sheets     Ink  Outcome",
        "          carol             long.txt                   1     120  canceled",
        "          bob               new\\x0aline.txt            1       5  printed",
        "          alice             a.txt                      1       4  printed"}},
      // The head job's ink used is known: the headroom is exact.
      {"printing, with the files",
       ViewOf(printing, printing_record),
       {"Korvu board of demo", "", "State     printing",
        "Ink       [##########################....]  2680 / 3000 units",
        "Paper     [##########################....]    88 / 100 sheets",
        "Headroom  85 sheets, 2595 ink units, 3 free slots",
        "Refill    up to Admin A4 12, up to Admin Ink 320", "Changed   2027-01-15 08:00:00",
        "Printing  report.txt for alice: 1 of 3 sheets, 40 of 120 ink units used", "",
        "Queue     2 of 5 slots, 3 s of printing left",
        "Slot  User              File                  Sheets     Ink  Printed    Left",
        "   0  alice             report.txt                 3     120        1     2 s",
        "   1  bob               a b.txt                    1       5        0     1 s", "",
        "Message", "Paper is low", "  100%s sure"}},
      {"a refill under way",
       ViewOf(refilling, refilling_record),
       {"Korvu board of demo", "", "State     Recharging",
        "Ink       [##########################....]  2680 / 3000 units",
        "Paper     [#######################.......]    78 / 100 sheets",
        "Headroom  76 sheets, 2600 ink units, 4 free slots",
        "Refill    after this one, up to Admin A4 12, up to Admin Ink 320",
        "Changed   2027-01-15 08:00:00",
        "Printing  report.txt for alice: 1 of 3 sheets, 40 of 120 ink units used",
        "Refilling paper, Admin A4 20: 10 of 20 sheets added, 1 s left", "",
        // The job waits out the refill's second before its two sheets.
        "Queue     1 of 5 slots, 3 s of printing left",
        "Slot  User              File                  Sheets     Ink  Printed    Left",
        "   0  alice             report.txt                 3     120        1     3 s", "",
        "Message   (none)"}},
      // The canceled job counts in full until the shift, as the admission
      // counts it, and is among the last jobs already.
      {"a cancel",
       ViewOf(canceled, canceled_record),
       {"Korvu board of demo", "", "State     wating",
        "Ink       [##########################....]  2640 / 3000 units",
        "Paper     [##########################....]    87 / 100 sheets",
        "Headroom  84 sheets, 2520 ink units, 4 free slots",
        "Refill    up to Admin A4 13, up to Admin Ink 360", "Changed   2027-01-15 08:00:00", "",
        "Queue     1 of 5 slots, 0 s of printing left",
        "Slot  User              File                  Sheets     Ink  Printed    Left",
        "   0  alice                                        3     120        2   ended", "",
        "Message", "Current Printing is canceled.", "",
        "Last jobs User              File                  Sheets     Ink  Outcome",
        "          alice             report.txt                 2      80  canceled"}},
      // Short of what the queue needs: no figure below 0.
      {"a refusal, short of both supplies",
       ViewOf(refused, refused_record),
       {"Korvu board of demo", "", "State     printing",
        "Ink       [..............................]    20 / 3000 units  LOW",
        "Paper     [..............................]     1 / 100 sheets  LOW",
        "Headroom  0 sheets (short by 2), 0 ink units (short by 70), 4 free slots",
        "Refill    up to Admin A4 99, up to Admin Ink 2980", "Changed   2027-01-15 08:00:00",
        "Printing  report.txt for alice: 1 of 4 sheets, 10 of 100 ink units used",
        "Refused   big\\x1b.txt for bob: paper low", "",
        "Queue     1 of 5 slots, 3 s of printing left",
        "Slot  User              File                  Sheets     Ink  Printed    Left",
        "   0  alice             report.txt                 4     100        1     3 s", "",
        "Message", "paper low", "  Reject command!"}},
      // Only the lock tells that Korvu has gone: its record is not shown.
      {"STOPPED", ViewOf(printing, printing_record, {Serving::Stopped, 0, ""}),
       board_alone("State     STOPPED (Korvu is not running; the board said printing)")},
      {"a record older than the board",
       ViewOf(printing, earlier_record, {Serving::Running, 4711, ""}, 30),
       board_alone("State     printing")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderBoard(c.view, 80, 23), c.screen) << c.name;
  }
}

// With the most a record adds (a job printing, a refusal, a refill, five
// jobs, twenty ended ones), 80 by 24 still shows every fixed line and the
// message. The last jobs take the rows the message leaves, newest first, a
// job at least under their heading, and no line is ever too long.
TEST(RenderStatusTest, TheLastJobsTakeTheRowsLeft) {
  Board board{2000,
              50,
              0,
              5,
              "Recharging",
              std::vector<BoardJob>(5, BoardJob{"alice", 1, 10, 0}),
              "Cannot execute command."};
  // Five queued jobs, so all slots are taken and each gets a file name in slot order.
  StatusRecord record = RecordOf(board, {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"});
  record.queue[0].started = At;
  record.refill = StatusRefill{1, Supply::Ink, 500, 200, 3, At};
  StatusRefusal refusal;
  // Marks the refusal as one of a refill, so the line names the command, "Admin Ink 9000", instead
  // of a file and its user.
  refusal.refill = true;
  refusal.supply = "Ink";
  refusal.amount = "9000";
  refusal.reason = "Cannot execute command.";
  record.refusal = refusal;
  for (int i = 0; i < 20; ++i) {
    record.ended.push_back(Ended("dee", Format("%d.txt", i).c_str(), 1, 1, JobOutcome::Printed));
  }
  const PrinterSnapshot view = ViewOf(board, record);
  // Had Update left the record out, the screen would be the board alone and the line numbers below
  // would mean nothing.
  ASSERT_TRUE(view.record);
  // Of the 22 lines, 19 run from the title to the fifth job and 3 are the blank, the heading and
  // the message.
  Lines lines = RenderBoard(view, 80, 23);
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(Lines(lines.begin() + 8, lines.begin() + 11),
            (Lines{"Printing  1.txt for alice: 0 of 1 sheets, 0 of 10 ink units used",
                   "Refused   Admin Ink 9000: Cannot execute command.",
                   "Refilling ink, Admin Ink 500: 200 of 500 units added, 3 s left"}));
  EXPECT_EQ(Lines(lines.begin() + 19, lines.end()),
            (Lines{"", "Message", "Cannot execute command."}));
  // The last jobs need three more rows, a blank, their heading and one job, so they first appear
  // at a height of 25; with two to spare the screen stays as it was.
  EXPECT_EQ(RenderBoard(view, 80, 24), lines) << "no room for a job";
  // Four rows to spare hold the blank, the heading and two jobs, the newest of the twenty: 19 and
  // 18.
  lines = RenderBoard(view, 80, 26);
  EXPECT_EQ(Lines(lines.begin() + 22, lines.end()),
            (Lines{"", "Last jobs User              File                  Sheets     Ink  Outcome",
                   "          dee               19.txt                     1       1  printed",
                   "          dee               18.txt                     1       1  printed"}));
  for (int width = 1; width <= 100; ++width) {
    for (int height = 1; height <= 30; ++height) {
      lines = RenderBoard(view, width, height);
      ASSERT_LE(lines.size(), static_cast<size_t>(height)) << width << "x" << height;
      for (const std::string& line : lines) {
        // The text of this view is plain ASCII, so bytes can stand for columns here.
        ASSERT_LE(static_cast<int>(line.size()), width) << width << "x" << height << ": " << line;
      }
    }
  }
}

}  // namespace
}  // namespace korvu

// The korvu-measure binary beside a real korvu: the figures it states are
// the RP and RI the server prints for the same file, its admission answers
// are the server's decisions for the same request, and every file it cannot
// measure and every usage error has its exit status and message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/korvu_process.h"
#include "support/measure_run.h"
#include "support/workdir.h"

namespace korvu::test {
namespace {

// Passed to both RunMeasure and Submit in the figures test, because the 1 GiB file is read once by
// the tool and once by the server, and either read may be the slow one.
constexpr std::chrono::milliseconds LongWait = std::chrono::seconds(120);

// The "RP: n, RI: m" of a trace or of the tool's first line.
std::string Figures(const std::string& text) {
  // The match holds iterators into `text`, so the figures are copied out with str() before the
  // caller's string can go away. A temporary such as Submit's result lives until the end of the
  // full expression, which is long enough.
  std::smatch match;
  if (!std::regex_search(text, match, std::regex("RP: -?[0-9]+, RI: -?[0-9]+"))) return "<none>";
  return match.str();
}

// Tool and server are compared on the same files in the same directory, as text cut out by
// Figures. The expected numbers are not written down here, except for the huge file at the end, so
// the test holds the two programs to each other and not to a table.
TEST(KorvuMeasureTest, FiguresAreWhatTheServerPrints) {
  using std::string;
  // The lengths sit around the longest read of 254 bytes, which is what counts as a line. 253
  // bytes and a line feed fill one read exactly; one byte more pushes the line feed into a second
  // read; 508 bytes without a line feed are two full reads. 10 and 11 lines sit on both sides of a
  // sheet's end.
  struct Case {
    const char* name;
    // A std::string and not a C string, since a content may hold NUL bytes; the case with a NUL
    // passes its length for the same reason, or it would end after "ab".
    string content;
  } cases[] = {
      {"empty", ""},
      {"one empty line", "\n"},
      {"253 bytes + LF", string(253, 'x') + "\n"},
      {"254 bytes + LF", string(254, 'x') + "\n"},
      {"508 bytes, no LF", string(508, 'x')},
      {"253 bytes + CRLF", string(253, 'x') + "\r\n"},
      {"NUL, CR and spaces", string("ab\0cd\n\ta b\rc\n   \n", 16)},
      {"10 lines", Lines(10, "ten lines")},
      {"11 lines", Lines(11, "eleven lines")},
      {"every byte value",
       [] {
         string bytes;
         // 7 and 256 share no factor, so any 256 steps in a row give every byte value once: 0, 7,
         // 14 and so on, wrapping from 252 to 3. 2048 steps make eight such rounds, long enough to
         // cross several reads.
         for (int i = 0; i < 2048; ++i) bytes += static_cast<char>(i * 7 % 256);
         return bytes;
       }()},
  };
  // Nothing on hand: every file with a sheet is refused, so nothing prints.
  StockedDir dir({.paper = "0", .ink = "0"});
  std::vector<string> names;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Plain names made from the index, because the case names hold spaces, commas and plus signs
    // and serve for failure messages alone.
    names.push_back("file" + std::to_string(i));
    WriteFile(dir / names.back(), cases[i].content);
  }
  // 1 GiB of NUL bytes without a line feed, sparse.
  const int fd = open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Growing the empty file by ftruncate makes it read as zero bytes without writing them. off_t{1}
  // makes the shift happen in the file offset type.
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
  close(fd);
  // Added last on purpose: the loop below leaves the output for the last name in tool_out, and the
  // check after it expects that to be the huge file's.
  names.push_back("huge");

  KorvuProcess korvu(dir.path());
  std::string tool_out;
  for (size_t i = 0; i < names.size(); ++i) {
    // names has one entry more than cases, so the index must be checked before cases[i] is read.
    const char* name = i < std::size(cases) ? cases[i].name : "1 GiB sparse";
    // Measuring a gigabyte takes seconds in a sanitizer build.
    const ProgramRun tool = RunMeasure({"--dir", dir.path(), dir / names[i]}, ".", LongWait);
    EXPECT_EQ(Figures(tool.out), Figures(Submit(korvu, names[i], nullptr, LongWait))) << name;
    EXPECT_NE(Figures(tool.out), "<none>") << name << tool.err;
    // 1073741824 bytes are 4227330 reads of 254 and one of 4, so 4227331 lines. Ten lines to a
    // sheet gives 422734 sheets with the last one begun, and a second for each full ten lines
    // gives 422733. NUL bytes cost no ink.
    tool_out = tool.out;
  }
  // 4227331 reads of at most 254 bytes.
  EXPECT_TRUE(tool_out.starts_with(
      dir / "huge: 4227331 lines, 422734 sheets, 0 ink units, 422733 s of printing"))
      << tool_out;
}

// The state of a working directory in which a request is judged.
struct AdmissionCase {
  // Shown when a check fails, to tell which row of the table it was.
  const char* name;
  std::string paper, ink;  // the supply files at start-up
  std::string file;        // the request
  std::string edit_paper;  // written to paper.txt once korvu runs, when not empty
  std::string verdict;     // the server's decision
  std::string text;        // the tool's lines after the first
};

// Each case gets its own directory and its own korvu, so the queue is empty and the supplies are
// those of the case. What the tool says is then held against what the server decides for the same
// file.
TEST(KorvuMeasureTest, AdmissionOfAnIdleServerIsItsDecision) {
  // 25 lines, 3 sheets, 75 ink units.
  const std::string job = Lines(25, "ab c");
  // The job needs 3 sheets and 75 ink units: three letters a line, as the space costs nothing.
  // What is missing is the need less what is on hand, also below zero: with -1 sheets and 1 unit
  // it is 3 - (-1) = 4 sheets and 75 - 1 = 74 units. When paper.txt holds no number, the board's
  // figure takes its place and the text names the board as the source.
  const AdmissionCase cases[] = {
      {"fits", "100", "3000", job, "", "fits",
       "  admission: fits now\n"
       "  on hand:   100 sheets (paper.txt), 3000 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      {"exactly enough", "3", "75", job, "", "fits",
       "  admission: fits now\n"
       "  on hand:   3 sheets (paper.txt), 75 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      {"paper short", "2", "3000", job, "", "paper low",
       "  admission: does not fit now: paper low, 1 sheet missing\n"
       "  on hand:   2 sheets (paper.txt), 3000 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      {"ink short", "100", "70", job, "", "ink low",
       "  admission: does not fit now: ink low, 5 ink units missing\n"
       "  on hand:   100 sheets (paper.txt), 70 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      {"both short", "-1", "1", job, "", "paper and ink low",
       "  admission: does not fit now: paper and ink low, 4 sheets and 74 ink units missing\n"
       "  on hand:   -1 sheets (paper.txt), 1 ink unit (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      // The server admits against paper.txt, not the board, which still
      // shows the 100 sheets it found at start-up.
      {"paper.txt changed by hand", "100", "3000", job, "2", "paper low",
       "  admission: does not fit now: paper low, 1 sheet missing\n"
       "  on hand:   2 sheets (paper.txt), 3000 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
      {"paper.txt holding no number", "100", "3000", job, "none", "fits",
       "  admission: fits now\n"
       "  on hand:   100 sheets (the board's), 3000 ink units (ink.txt)\n"
       "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"},
  };
  for (const AdmissionCase& c : cases) {
    StockedDir dir({.paper = c.paper, .ink = c.ink});
    WriteFile(dir / "job.txt", c.file);
    KorvuProcess korvu(dir.path());
    // Written after korvu has started, so that the file and the board disagree; written earlier,
    // it would simply be the start-up supply.
    if (!c.edit_paper.empty()) WriteFile(dir / "paper.txt", c.edit_paper);
    // The tool runs before the job is submitted. An admitted job takes a slot and paper and ink,
    // and the tool would then judge another state than the one the server decided in.
    const ProgramRun tool = RunMeasure({"--dir", dir.path(), dir / "job.txt"});
    std::string decision;
    Submit(korvu, "job.txt", &decision);
    EXPECT_EQ(decision, c.verdict) << c.name;
    EXPECT_EQ(tool.out,
              dir / "job.txt" +
                  ": 25 lines, 3 sheets, 75 ink units, 2 s of printing (RP: 3, RI: 75)\n" + c.text)
        << c.name;
    // No job here needs more than the printer's capacity, so a refusal gives 1 and not 3.
    EXPECT_EQ(tool.status, c.verdict == "fits" ? 0 : 1) << c.name;
  }
}

// A file that needs more than the printer holds when full is refused
// however the queue and the refills go: it is said so, with its own exit
// status, rather than "does not fit now" with what a refill would bring.
TEST(KorvuMeasureTest, AFileLargerThanThePrinterCanNeverFit) {
  const std::string ink_line(20, 'x');  // 20 ink units a line
  // At 20 units a line, 500 lines need 10000 and 150 lines exactly 3000, which equals the capacity
  // and so could still fit after a refill. 1010 lines of one letter need 1010 units, so paper
  // alone is over. 160 lines need 3200, above the capacity, yet they fit when ink.txt holds 5000:
  // what is on hand is weighed before "never" is said.
  struct Case {
    const char* name;
    std::string file;
    std::string ink;      // ink.txt
    // The server makes no difference between "not now" and "never"; its decision is the plain
    // shortage in both.
    std::string verdict;  // the server's decision
    std::string first, admission;
    int status;
  } cases[] = {
      {"ink beyond 3000", Lines(500, ink_line), "3000", "ink low",
       ": 500 lines, 50 sheets, 10000 ink units, 50 s of printing (RP: 50, RI: 10000)\n",
       "can never fit: needs 10000 ink units, the printer holds at most 3000", 3},
      {"paper beyond 100", Lines(1010, "a"), "3000", "paper low",
       ": 1010 lines, 101 sheets, 1010 ink units, 101 s of printing (RP: 101, RI: 1010)\n",
       "can never fit: needs 101 sheets, the printer holds at most 100", 3},
      {"both beyond", Lines(1010, ink_line), "3000", "paper and ink low",
       ": 1010 lines, 101 sheets, 20200 ink units, 101 s of printing (RP: 101, RI: 20200)\n",
       "can never fit: needs 101 sheets and 20200 ink units, the printer holds at most 100 "
       "sheets and 3000 ink units",
       3},
      {"just the capacity: a refill would do", Lines(150, ink_line), "0", "ink low",
       ": 150 lines, 15 sheets, 3000 ink units, 15 s of printing (RP: 15, RI: 3000)\n",
       "does not fit now: ink low, 3000 ink units missing", 1},
      // The server admits what ink.txt holds, even above the capacity.
      {"ink.txt set above the capacity by hand", Lines(160, ink_line), "5000", "fits",
       ": 160 lines, 16 sheets, 3200 ink units, 16 s of printing (RP: 16, RI: 3200)\n", "fits now",
       0},
  };
  for (const Case& c : cases) {
    // Paper is left at the stocked default of 100 sheets, so a paper shortage comes from the size
    // of the job.
    StockedDir dir({.ink = c.ink});
    WriteFile(dir / "job.txt", c.file);
    KorvuProcess korvu(dir.path());
    const ProgramRun tool = RunMeasure({"--dir", dir.path(), dir / "job.txt"});
    const nlohmann::json json = MeasureJson(dir.path(), dir / "job.txt");
    std::string decision;
    Submit(korvu, "job.txt", &decision);
    EXPECT_EQ(decision, c.verdict) << c.name;
    // Cut before the "on hand" line, which leaves the figures and the admission line; the lines
    // after it are checked in the test of the idle server.
    EXPECT_EQ(tool.out.substr(0, tool.out.find("  on hand:")),
              dir / "job.txt" + c.first + "  admission: " + c.admission + "\n")
        << c.name;
    EXPECT_EQ(tool.status, c.status) << c.name;
    // The JSON splits the exit status into two flags: 3 sets never_fits, 0 sets fits, and with 1
    // both are false.
    EXPECT_EQ(json["never_fits"], c.status == 3) << c.name;
    EXPECT_EQ(json["fits"], c.status == 0) << c.name;
  }

  // Without a board it is known all the same; of several files the status
  // is the worst answer's: one that cannot be measured, then one that can
  // never fit, then one that does not fit now.
  TempDir bare;
  WriteFile(bare / "big.txt", Lines(500, ink_line));
  WriteFile(bare / "small.txt", "ab\n");
  const ProgramRun run = RunMeasure({"big.txt", "small.txt"}, bare.path());
  EXPECT_EQ(run.out,
            "big.txt: 500 lines, 50 sheets, 10000 ink units, 50 s of printing (RP: 50, RI: "
            "10000)\n"
            "  admission: can never fit: needs 10000 ink units, the printer holds at most 3000\n"
            "small.txt: 1 line, 1 sheet, 2 ink units, 0 s of printing (RP: 1, RI: 2)\n"
            "  admission: not judged: no board in . (there is no DisplayContent.txt); measured "
            "only\n");
  // small.txt is measured but not judged, which alone would give 0; the 3 comes from big.txt.
  EXPECT_EQ(run.status, 3);
  const nlohmann::json json = MeasureJson(bare.path(), bare / "big.txt");
  EXPECT_EQ(json["never_fits"], true);
  EXPECT_EQ(json["fits"], false);
  // There is no board to judge by, so admission is null while never_fits is still answered.
  EXPECT_EQ(json["admission"], nullptr);
  // 2 outranks 3 here, so the worst status is not the largest number.
  EXPECT_EQ(RunMeasure({"big.txt", "missing.txt"}, bare.path()).status, 2);
  // The second line is the paper: 0 sheets. small.txt needs one sheet and now does not fit, which
  // gives 1 on its own.
  WriteFile(bare / "DisplayContent.txt", "3000\n0\n0\n0\nwaiting\n");
  // big.txt stands between two files of status 1, so neither the first nor the last answer may
  // decide the status.
  EXPECT_EQ(RunMeasure({"small.txt", "big.txt", "small.txt"}, bare.path()).status, 3);
  EXPECT_EQ(RunMeasure({"small.txt"}, bare.path()).status, 1);
}

TEST(KorvuMeasureTest, JsonSaysTheSameFacts) {
  StockedDir dir;
  WriteFile(dir / "job.txt", Lines(11, "ab"));
  // bob's job at the head slot may have used ink the board does not show.
  WriteFile(dir / "DisplayContent.txt", "3000\n2\n0\n1\nprinting\nbob\n1\n5\n0\n");
  // Whole objects are compared, so a key added to the tool's output or dropped from it fails here.
  // The path is spliced into the JSON text unescaped, which works as long as the directory's name
  // has no quote or backslash.
  EXPECT_EQ(MeasureJson(dir.path(), dir / "job.txt"),
            nlohmann::json::parse(R"({"file": ")" + (dir / "job.txt") + R"(",
                "file_escaped": ")" +
                                  (dir / "job.txt") + R"(",
                "lines": 11, "sheets": 2, "ink": 22, "seconds": 1,
                "name": "job.txt", "name_escaped": "job.txt", "fits": true,
                "never_fits": false,
                "admission": {"verdict": "fits", "exact": false,
                              "missing_sheets": 0, "missing_ink": 0,
                              "on_hand": {"sheets": 100, "ink": 3000,
                                          "sheets_from": "paper.txt", "ink_from": "ink.txt"},
                              "queue": {"jobs": 1, "sheets": 1, "ink": 5}}})"));
  const ProgramRun two = RunMeasure({"--json", "--dir", dir.path(), dir / "job.txt", "missing"});
  EXPECT_EQ(two.status, 2);
  // The tool writes one object a line; the second begins after the first line feed. A file that
  // cannot be measured has an object with the error and no figures.
  const std::string second = two.out.substr(two.out.find('\n') + 1);
  EXPECT_EQ(nlohmann::json::parse(second),
            nlohmann::json::parse(R"({"file": "missing", "file_escaped": "missing",
                                      "error": "no such file",
                                      "korvu": "says \"File is not exist!\""})"));
}

// Names are anybody's choice: in the text none can forge a line of the
// report, and in the JSON two names that differ only in bytes that are not
// UTF-8 stay apart.
TEST(KorvuMeasureTest, NamesCannotForgeTheReport) {
  TempDir dir;
  // The name carries a line feed, to start a false admission line, and an escape sequence that
  // clears a terminal. Both must come out as \x0a and \x1b on the one line of the report.
  const std::string forged = "job.txt: 1 line\n  admission: fits now\x1b[2J";
  WriteFile(dir / forged, "ab\n");
  ProgramRun run = RunMeasure({forged, "gone\nfile"}, dir.path());
  EXPECT_EQ(run.out,
            "job.txt: 1 line\\x0a  admission: fits now\\x1b[2J: 1 line, 1 sheet, 2 ink units, 0 s "
            "of printing (RP: 1, RI: 2)\n"
            "  admission: not judged: no board in . (there is no DisplayContent.txt); measured "
            "only\n"
            "  name:      not in . under its name: place it there under a plain name before "
            "printing it\n");
  // Error messages go the same way: the line feed in the missing file's name is escaped on stderr
  // too.
  EXPECT_EQ(run.err,
            "korvu-measure: gone\\x0afile: no such file; Korvu says \"File is not exist!\"\n");

  // 0xFF and 0xFE occur nowhere in valid UTF-8, and JSON text has to be UTF-8, so such a name
  // cannot be given there byte for byte.
  WriteFile(dir / "x\xFFy", "ab\n");
  WriteFile(dir / "x\xFEy", "abcd\n");
  run = RunMeasure({"--json", "x\xFFy", "x\xFEy"}, dir.path());
  const std::string second = run.out.substr(run.out.find('\n') + 1);
  const nlohmann::json ff = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
  const nlohmann::json fe = nlohmann::json::parse(second);
  EXPECT_EQ(ff["file"], "x\xEF\xBF\xBDy") << "readable, as UTF-8";
  // Both bytes turn into the replacement character U+FFFD, EF BF BD in UTF-8, which makes the two
  // names alike; file_escaped is the field that tells them apart.
  EXPECT_EQ(ff["file"], fe["file"]);
  EXPECT_EQ(ff["file_escaped"], "x\\xffy");
  EXPECT_EQ(fe["file_escaped"], "x\\xfey");
  // Four letters, four units: the second object belongs to the second file, although its "file"
  // reads like the first.
  EXPECT_EQ(fe["ink"], 4);
}

TEST(KorvuMeasureTest, WithoutABoardItMeasuresOnly) {
  TempDir dir;
  WriteFile(dir / "job.txt", "ab\n");
  const std::string first =
      "job.txt: 1 line, 1 sheet, 2 ink units, 0 s of printing (RP: 1, RI: 2)\n";
  ProgramRun run = RunMeasure({"job.txt"}, dir.path());
  EXPECT_EQ(run.out, first +
                         "  admission: not judged: no board in . (there is no "
                         "DisplayContent.txt); measured only\n");
  // Not being judged is no failure: a file that was measured and is not too large for the printer
  // gives 0.
  EXPECT_EQ(run.status, 0);
  // An empty board is a different case from a missing one. It is not taken as a board of zeros,
  // and the reason in the text changes with it.
  WriteFile(dir / "DisplayContent.txt", "");
  run = RunMeasure({"--dir=.", "job.txt"}, dir.path());
  EXPECT_EQ(run.out, first +
                         "  admission: not judged: no board in . (the board file is empty); "
                         "measured only\n");
  EXPECT_EQ(MeasureJson(dir.path(), dir / "job.txt")["no_board"], "the board file is empty");
}

TEST(KorvuMeasureTest, AFileKorvuWouldNotFindIsMeasuredAndMarked) {
  TempDir dir;
  WriteFile(dir / "DisplayContent.txt", "3000\n100\n0\n0\nwaiting\n");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFile(dir / "sub/job.txt", "ab\n");
  // A file of the same base name but other content: had the tool looked up job.txt in the
  // directory, the ink would not be the 2 units expected below.
  WriteFile(dir / "job.txt", "another file of that name\n");
  const std::string marked =
      "  admission: fits now\n"
      "  on hand:   100 sheets (the board's), 3000 ink units (the board's)\n"
      "  queue:     0 of 5 slots taken, still needing 0 sheets and 0 ink units\n"
      "  name:      not in " +
      dir.path() + " under its name: place it there under a plain name before printing it\n";
  // The same file by an absolute and by a relative path; the second works because the tool is run
  // inside the directory.
  for (const std::string& path : {dir / "sub/job.txt", std::string("sub/job.txt")}) {
    const ProgramRun run = RunMeasure({"--dir", dir.path(), path}, dir.path());
    std::string expected = path;
    expected += ": 1 line, 1 sheet, 2 ink units, 0 s of printing (RP: 1, RI: 2)\n";
    EXPECT_EQ(run.out, expected + marked);
    // The status is 1 although the text says "fits now", since a request under that name would not
    // reach this file.
    EXPECT_EQ(run.status, 1) << path;
  }
  // The directory's own file by any path Korvu finds it under its name.
  for (const std::string& path : {dir / "job.txt", dir / "sub/../job.txt"}) {
    const nlohmann::json object = MeasureJson(dir.path(), path);
    EXPECT_EQ(object["name"], "job.txt") << path;
    EXPECT_EQ(object["fits"], true) << path;
  }
}

TEST(KorvuMeasureTest, FilesItCannotMeasureAndUsageErrors) {
  TempDir dir;
  WriteFile(dir / "job.txt", "ab\n");
  ASSERT_EQ(symlink("job.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // Taken after the fixtures are made and before the first run, to be compared with the directory
  // at the end.
  const std::vector<std::string> before = ListDir(dir.path());
  const std::string not_exist = "; Korvu says \"File is not exist!\"\n";
  const std::string usage = "usage: korvu-measure [--dir DIR] [--json] FILE...\n";
  // Two kinds of failure with the same status 2. A file that cannot be measured is reported with
  // what Korvu would say of it; a wrong command line is followed by the usage. A --dir that is no
  // directory has neither, as the command line itself is well formed. The FIFO has no writer, so a
  // tool that opened it in the ordinary way would hang.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"missing.txt"}, 2, "korvu-measure: missing.txt: no such file" + not_exist},
      {{"link.txt"}, 2, "korvu-measure: link.txt: a symbolic link, not followed" + not_exist},
      {{"fifo"}, 2, "korvu-measure: fifo: a FIFO, not waited on" + not_exist},
      {{"sub"}, 2, "korvu-measure: sub: a directory" + not_exist},
      {{"/dev/null"}, 2, "korvu-measure: /dev/null: a device, not read" + not_exist},
      // A regular file whose first read fails: no "0 lines ... fits now".
      {{"/proc/self/mem"},
       2,
       "korvu-measure: /proc/self/mem: cannot be read: Input/output error" + not_exist},
      {{"job.txt/"}, 2, "korvu-measure: job.txt/: cannot be opened: Not a directory" + not_exist},
      {{"job.txt", "fifo"}, 2, "korvu-measure: fifo: a FIFO, not waited on" + not_exist},
      {{}, 2, "korvu-measure: no FILE given\n" + usage},
      {{"--dir"}, 2, "korvu-measure: --dir: needs a directory\n" + usage},
      {{"--dir=", "job.txt"}, 2, "korvu-measure: --dir: needs a directory\n" + usage},
      {{"--board", "job.txt"}, 2, "korvu-measure: --board: unknown option\n" + usage},
      {{"--dir", "job.txt", "job.txt"}, 2, "korvu-measure: job.txt: not a directory\n"},
      {{"--dir", "nowhere", "job.txt"}, 2, "korvu-measure: nowhere: not a directory\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunMeasure(c.args, dir.path());
    // The cases have no name, so the expected message stands in for it in a failure.
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  // A file named like an option, after "--".
  WriteFile(dir / "--json", "ab\n");
  // 14 is the length of "--json: 1 line". Without the "--" before it, the name would be taken as
  // the option.
  EXPECT_EQ(RunMeasure({"--", "--json"}, dir.path()).out.substr(0, 14), "--json: 1 line");
  std::vector<std::string> after = ListDir(dir.path());
  // This file was made by the test after `before` was taken, so it is removed before the lists are
  // compared.
  std::erase(after, "--json");
  EXPECT_EQ(after, before) << "korvu-measure writes nothing";
}

TEST(KorvuMeasureTest, AnUnreadableFileIsReportedAsKorvuTreatsIt) {
  TempDir dir;
  WriteFile(dir / "secret.txt", "ab\n");
  ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0), 0);
  // Mode 0 does not stop root from reading, so the tool has to run as another user when the tests
  // run as root. Where that cannot be arranged, the test is skipped and not failed.
  const std::optional<std::vector<std::string>> launcher = UnprivilegedLauncher(dir.path());
  if (!launcher) GTEST_SKIP() << "no way to run as an unprivileged user";
  std::vector<std::string> argv = *launcher;
  // The launcher's words come first and the tool's own command line follows as their arguments,
  // which is why RunProgram is called here and not RunMeasure.
  argv.insert(argv.end(), {KORVU_MEASURE_BINARY, "secret.txt"});
  const ProgramRun run = RunProgram(argv, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "korvu-measure: secret.txt: cannot be read: Permission denied; Korvu measures it as "
            "empty (RP: 0, RI: 0) and, at its turn, says \"secret.txt is not exist.\"\n");
}

TEST(KorvuMeasureTest, HelpAndVersion) {
  const ProgramRun help = RunMeasure({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: korvu-measure [--dir DIR] [--json] FILE...\n"));
  EXPECT_NE(help.out.find("Exit status: 0 when every FILE fits now"), std::string::npos);
  // The line break is part of the text looked for: wrapping the help differently breaks this check
  // even if the words stay.
  EXPECT_NE(help.out.find("3 when one\ncan never fit"), std::string::npos);
  const ProgramRun version = RunMeasure({"--version"});
  EXPECT_EQ(version.status, 0);
  // One operand must be a std::string, as two string literals cannot be joined with +.
  EXPECT_EQ(version.out, std::string("korvu-measure ") + KORVU_VERSION + "\n");
}

}  // namespace
}  // namespace korvu::test

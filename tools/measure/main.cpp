// korvu-measure: what a file will cost, and whether Korvu would print it now.
//
//   korvu-measure [--dir DIR] [--json] FILE...
//
// Measures each FILE with the server's own measurement (lines, sheets, ink)
// and judges it with the server's own admission against DIR: the queue from
// its board, the amounts on hand from paper.txt and ink.txt as the server's
// admission reads them (the board's where a file holds no number). Opens
// every file read-only, never follows a link at the end of a path and never
// waits on a FIFO or device. Never writes anything.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/figures.h"
#include "base/files.h"
#include "base/supply_file.h"
#include "common/text_shown.h"
#include "reading/board_file.h"
#include "reading/measure_file.h"
#include "report.h"
#include "rules/board_format.h"
#include "rules/measure.h"

namespace korvu {
namespace {

constexpr char Help[] =
    "Measures each FILE as Korvu does (lines, sheets, ink units, seconds of\n"
    "printing) and says whether Korvu in DIR would admit it now, or why not.\n"
    "\n"
    "  --dir DIR   Korvu's working directory (default: the current directory)\n"
    "  --json      one JSON object a line for each FILE\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every FILE fits now, 1 when one does not, 3 when one\n"
    "can never fit (it needs more than the printer holds), 2 on a usage error\n"
    "or a FILE that cannot be measured.\n";
constexpr ProgramText Program = {"korvu-measure", KORVU_VERSION,
                                 "usage: korvu-measure [--dir DIR] [--json] FILE...\n", Help};

// Exit statuses. Of several files, the status of the one with the worst
// answer: Trouble, then NeverFit, then SomeDoNotFit.
constexpr int AllFit = 0;
constexpr int SomeDoNotFit = 1;
constexpr int Trouble = 2;
constexpr int NeverFit = 3;

// The status of `report` on top of `status`, the worst answer so far.
int StatusAfter(int status, const FileReport& report) {
  if (status == Trouble || status == NeverFit) return status;
  if (NeverFits(report)) return NeverFit;
  return FitsNow(report) == false ? SomeDoNotFit : status;
}

constexpr char FileIsNotExist[] = "says \"File is not exist!\"";

struct Options {
  std::string dir = ".";
  bool json = false;
  std::vector<std::string> files;
};

enum Option : size_t { Dir, Json };
constexpr OptionSpec OptionSpecs[] = {{"dir", "a directory"}, {"json"}};

// The options and files of `line`; on a mistake says what is wrong, with
// the usage, and makes none.
std::optional<Options> TakeOptions(const CommandLine& line) {
  Options options;
  if (line.outcome != CommandLine::Outcome::Run) {
    UsageError(Program, line.mistake);
    return std::nullopt;
  }
  for (const GivenOption& given : line.options) {
    if (given.option == Dir) options.dir = given.value;
    if (given.option == Json) options.json = true;
  }
  options.files = line.operands;
  if (options.dir.empty()) {
    UsageError(Program, "--dir: needs a directory");
    return std::nullopt;
  }
  if (options.files.empty()) {
    UsageError(Program, "no FILE given");
    return std::nullopt;
  }
  return options;
}

// The amount a supply file of `dir` holds, read as the server reads it: a
// link, FIFO or device there, or a file whose read fails, holds no number.
std::optional<int> ReadSupplyOf(const std::string& dir, const char* name) {
  return ReadSupply((dir + "/" + name).c_str());
}

DirState ReadDirState(const std::string& dir) {
  DirState state;
  state.dir = dir;
  BoardRead read = ReadBoardFile(dir);
  if (read.found != BoardFound::Board) {
    state.no_board = read.problem;
    return state;
  }
  state.board = std::move(read.board);
  // As the server's admission: the supply files, and the board's number for
  // one that is missing or holds no number.
  const std::optional<int> paper = ReadSupplyOf(dir, AmountOfPaper);
  const std::optional<int> ink = ReadSupplyOf(dir, AmountOfInk);
  state.on_hand = Supplies{paper.value_or(state.board->paper), ink.value_or(state.board->ink)};
  state.paper_source = paper ? SupplySource::File : SupplySource::Board;
  state.ink_source = ink ? SupplySource::File : SupplySource::Board;
  return state;
}

// The name under which Korvu, working in `dir`, finds the file `opened` that
// `path` names: the last part of the path, when `dir` holds this very file
// under it and the name can be typed on the console (it holds no line feed).
std::optional<std::string> NameInDir(const std::string& path, const struct stat& opened,
                                     const std::string& dir) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find('\n') != std::string::npos) return std::nullopt;
  struct stat there;
  if (lstat((dir + "/" + name).c_str(), &there) != 0 || !S_ISREG(there.st_mode) ||
      there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
    return std::nullopt;
  }
  return name;
}

// Why `path` did not open as a regular file, and what Korvu does with such a
// file. `error` is the errno of the failed open.
FileProblem ProblemOf(const std::string& path, int error, const std::string& dir) {
  FileProblem problem{path, "", FileIsNotExist};
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    problem.problem =
        errno == ENOENT ? "no such file" : std::string("cannot be opened: ") + std::strerror(errno);
  } else if (S_ISLNK(st.st_mode)) {
    problem.problem = "a symbolic link, not followed";
  } else if (S_ISDIR(st.st_mode)) {
    problem.problem = "a directory";
  } else if (S_ISFIFO(st.st_mode)) {
    problem.problem = "a FIFO, not waited on";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    problem.problem = "a device, not read";
  } else if (!S_ISREG(st.st_mode)) {
    problem.problem = "not a regular file";
  } else {
    problem.problem = std::string("cannot be read: ") + std::strerror(error);
    // Korvu finds such a file by its name, measures it as empty and finds
    // it gone when its turn comes.
    if (const std::optional<std::string> name = NameInDir(path, st, dir)) {
      problem.korvu = "measures it as empty (RP: 0, RI: 0) and, at its turn, says \"" +
                      EscapedText(*name) + " is not exist.\"";
    }
  }
  return problem;
}

// A file that opened but whose read failed part of the way (an I/O error):
// its figures are of the part read, not of the file, so it cannot be
// measured. Korvu measures it the same way and takes what it read.
FileProblem ReadProblemOf(const std::string& path, const struct stat& opened,
                          const std::string& dir, const Measurement& measured) {
  FileProblem problem{path, std::string("cannot be read: ") + std::strerror(measured.read_error),
                      FileIsNotExist};
  if (NameInDir(path, opened, dir)) {
    problem.korvu = "measures only what it reads before the error (here: RP: " +
                    std::to_string(measured.pages) + ", RI: " + std::to_string(measured.ink) + ")";
  }
  return problem;
}

bool Write(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  // Paths are bytes; one that is not UTF-8 is shown with replacement marks.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Says what a file that cannot be measured is: a JSON line on standard
// output, or a line on standard error. False when it cannot be written.
bool Report(const FileProblem& problem, bool json) {
  if (json) return Write(JsonLine(ProblemJson(problem)));
  std::fputs(ProblemText(problem).c_str(), stderr);
  return true;
}

int Run(const Options& options) {
  struct stat st;
  if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "korvu-measure: %s: not a directory\n", EscapedText(options.dir).c_str());
    return Trouble;
  }
  const DirState state = ReadDirState(options.dir);
  int status = AllFit;
  bool written = true;
  for (const std::string& path : options.files) {
    File first = OpenRegularFile(path);
    if (!first) {
      written = Report(ProblemOf(path, errno, options.dir), options.json) && written;
      status = Trouble;
      continue;
    }
    struct stat opened;
    if (fstat(fileno(first.get()), &opened) != 0) opened = {};
    FileReport report;
    report.path = path;
    report.measured = MeasureFile(first.get());
    if (report.measured.read_error != 0) {
      written = Report(ReadProblemOf(path, opened, options.dir, report.measured), options.json) &&
                written;
      status = Trouble;
      continue;
    }
    report.name = NameInDir(path, opened, options.dir);
    report.seconds = PrintSeconds(report.measured.lines);
    if (state.board) report.admission = AdmissionOf(state, report.measured);
    status = StatusAfter(status, report);
    written =
        Write(options.json ? JsonLine(ReportJson(state, report)) : ReportText(state, report)) &&
        written;
  }
  if (!written || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "korvu-measure: cannot write the report: %s\n", std::strerror(errno));
    return Trouble;
  }
  return status;
}

}  // namespace
}  // namespace korvu

int main(int argc, char** argv) {
  return korvu::RunCommandLine(argc, argv, korvu::Program, korvu::OptionSpecs, korvu::TakeOptions,
                               korvu::Run);
}

// What korvu-measure says about one file: its measurement, whether Korvu in
// the working directory would admit it now and why not, as text and as
// JSON. Pure functions of what main.cpp has read; the measurement and the
// admission come from the server's own libraries.
//
// File and directory names are anybody's choice, so the text shows them
// through EscapedText: no name can forge a line of the report. The JSON
// gives each name as it is, any byte that is not UTF-8 replaced, and beside
// it its escaped form ("file_escaped"), which keeps apart two names that
// differ only in such bytes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "reading/measure_file.h"
#include "rules/admission_rule.h"
#include "rules/board_format.h"

namespace korvu {

// Where an amount on hand comes from: the supply file, as the server's
// admission reads it, or the board when the file holds no number.
enum class SupplySource { File, Board };

// The working directory's state that every file is judged against, read once.
struct DirState {
  std::string dir;             // as the user typed it
  std::optional<Board> board;  // none: measure only
  std::string no_board;        // why there is none
  Supplies on_hand;
  SupplySource paper_source = SupplySource::File;
  SupplySource ink_source = SupplySource::File;
};

// The admission's answer for one measured file, with its arithmetic.
struct Admission {
  Verdict verdict = Verdict::Accept;
  bool exact = true;            // false: the ink the queue needs is a safe bound
  QueueNeed need;               // what the queued jobs still need
  int queued = 0;               // jobs listed on the board
  long long missing_paper = 0;  // sheets short; 0 when enough
  long long missing_ink = 0;    // ink units short; 0 when enough
};

// The verdict of the server's admission on `measured` in `state`, which has a
// board: its jobs' needs from NeedsOf, the head slot and the amounts on hand.
Admission AdmissionOf(const DirState& state, const Measurement& measured);

// Everything said about one file that could be measured.
struct FileReport {
  std::string path;  // as the user typed it
  Measurement measured;
  int seconds = 0;
  // The name under which Korvu in the directory finds this file; none when
  // it lies elsewhere or Korvu cannot be told its name.
  std::optional<std::string> name;
  std::optional<Admission> admission;  // none without a board
};

// True when the file needs more sheets or ink than the printer holds when
// full and is not admitted now: no refill makes room for it. Told by the
// measurement alone, with a board or without.
bool NeverFits(const FileReport& report);

// True when the file can be printed under its name and would be admitted
// now; false when either is known not to hold, or it never fits. None
// without a board for a file Korvu finds.
std::optional<bool> FitsNow(const FileReport& report);

// A file that cannot be measured.
struct FileProblem {
  std::string path;
  std::string problem;  // what the file is, e.g. "a symbolic link, not followed"
  std::string korvu;    // what Korvu does with such a file; names in it escaped
};

std::string ReportText(const DirState& state, const FileReport& report);
nlohmann::ordered_json ReportJson(const DirState& state, const FileReport& report);

std::string ProblemText(const FileProblem& problem);
nlohmann::ordered_json ProblemJson(const FileProblem& problem);

}  // namespace korvu

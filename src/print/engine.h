// The print engine: prints the head job into "./Print" and uses up the
// supplies as it goes: each line its ink, each LinesPerSheet lines one sheet
// and one second.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/figures.h"

namespace korvu {

// What one piece of the source puts into the output file, and its ink, held
// in place: the engine makes one for every line it prints.
struct PrintedLine {
  // The printed part, and a line feed when the piece ends within the first
  // PrintWidth columns.
  std::string_view text() const { return {bytes, size}; }

  char bytes[PrintWidth + 1];
  size_t size = 0;
  int ink = 0;
};
PrintedLine PrintLine(std::string_view piece);

// "./Print/YYYYMMDDhhmmss.txt" for the local time `start`.
std::string OutputFileName(const std::tm& start);

// Prints the job at the head of the queue, whose file name the scheduler has
// written into "ProcessExchange.txt", and hands it back: raises `top`, then
// sets PrintFinished. Runs on the engine thread with printState at
// PrintRunning; reads `clock` once for the job's start time and sleeps on it.
void PrintHeadJob(Clock& clock);

}  // namespace korvu

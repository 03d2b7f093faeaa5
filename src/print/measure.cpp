// The measurement of a print request: two passes over the file, one for its
// lines and one for their ink, then the admission.
#include "print/measure.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "print/admission.h"
#include "print/print.h"
#include "state/console.h"

namespace korvu {
namespace {

int Saturated(long long count) { return static_cast<int>(std::min<long long>(count, INT_MAX)); }

}  // namespace

PieceReader::PieceReader(std::FILE* file, size_t block)
    : file_(file), buffer_(std::max(block, size_t{ReadLimit})) {}

void PieceReader::Fill() {
  const size_t rest = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
  begin_ = 0;
  end_ = rest;
  const size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += n;
  if (n == 0) at_end_ = true;
}

bool PieceReader::Next(std::string_view& piece) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const size_t window = std::min(end_ - begin_, size_t{ReadLimit});
    size_t length = 0;
    if (const void* lf = std::memchr(start, '\n', window)) {
      length = static_cast<const char*>(lf) - start + 1;
    } else if (window == size_t{ReadLimit}) {
      length = window;
    } else if (file_ != nullptr && !at_end_) {
      Fill();
      continue;  // the piece may go on in the bytes read now
    } else {
      length = window;  // the last piece of the file, without a line feed
    }
    if (length == 0) return false;
    piece = std::string_view(start, length);
    begin_ += length;
    return true;
  }
}

std::string_view PrintedPart(std::string_view piece) {
  const size_t width = std::min(piece.size(), size_t{PrintWidth});
  size_t i = 0;
  while (i < width && piece[i] != '\r' && piece[i] != '\n' && piece[i] != '\0') ++i;
  return piece.substr(0, i);
}

int InkOf(std::string_view printed) {
  return static_cast<int>(printed.size() - std::count(printed.begin(), printed.end(), ' '));
}

int PagesFor(int lines) { return lines / LinesPerSheet + (lines % LinesPerSheet != 0 ? 1 : 0); }

int CountPaper(std::FILE* file) {
  PieceReader reader(file);
  long long lines = 0;
  for (std::string_view piece; reader.Next(piece);) ++lines;
  return Saturated(lines);
}

int CountInk(File file, int lines) {
  PieceReader reader(file.get());
  long long ink = 0;
  std::string_view piece;
  for (int i = 0; i < lines && reader.Next(piece); ++i) ink += InkOf(PrintedPart(piece));
  return Saturated(ink);
}

void PreProcess(std::unique_ptr<CommandArgs> args) {
  status.preprocessBusy.store(1);
  const std::string_view name = args->Word(1);
  int lines = 0;
  {
    File file = OpenSubmittedFile(name);
    lines = CountPaper(file.get());
  }
  const int ink = CountInk(OpenSubmittedFile(name), lines);
  PrintJob request{std::string(args->Word(0)), PagesFor(lines), ink, 0, 0, std::string(name)};

  ConsolePrint("Preprocess Success\nRP: " + std::to_string(request.pages) +
               ", RI: " + std::to_string(request.ink) + "\n");
  CheckPrintData(std::move(request));
}

}  // namespace korvu

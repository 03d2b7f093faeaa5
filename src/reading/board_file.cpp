#include "reading/board_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/figures.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace korvu {

BoardRead ReadBoardFile(const std::string& dir) {
  BoardRead read;
  // As the server opens its state files: never through a link, never
  // waiting on a FIFO or device, regular files only.
  const UniqueFd file = OpenRegularDescriptor(dir + "/" + BoardFile);
  if (!file.valid()) {
    const int error = errno;
    read.found = error == ENOENT ? BoardFound::Missing : BoardFound::Unreadable;
    if (error == ENOENT) {
      read.problem = std::string("there is no ") + BoardFile;
    } else if (error == ELOOP) {
      read.problem = "the board is a symbolic link, not followed";
    } else if (error == EINVAL) {
      read.problem = "the board is not a regular file";
    } else {
      read.problem = std::string("cannot read the board: ") + std::strerror(error);
    }
    return read;
  }
  struct stat st;
  if (fstat(file.get(), &st) == 0) read.modified = st.st_mtim;
  // One byte past the bound tells a file that is too large.
  const ReadText whole = ReadAll(file, BoardReadLimit + 1);
  if (whole.failed) {
    read.found = BoardFound::Unreadable;
    read.problem = std::string("cannot read the board: ") + std::strerror(errno);
    return read;
  }
  const std::string& text = whole.text;
  if (text.size() > BoardReadLimit) {
    read.found = BoardFound::Malformed;
    read.problem = "the board file is too large";
    return read;
  }
  BoardParse parse = ParseBoard(text);
  if (!parse.board) {
    read.found = BoardFound::Malformed;
    read.problem = std::move(parse.problem);
    return read;
  }
  read.found = BoardFound::Board;
  read.board = std::move(*parse.board);
  return read;
}

}  // namespace korvu

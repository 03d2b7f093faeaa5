/*
 * Reads and replaces files by name, each call opening afresh and closing what it does not return.
 * Readers go through OpenRegularFile, which judges the file it has already opened. ReplaceFile
 * gets a name from TemporaryName, fills that file with WriteAll and renames it into place.
 * RemoveStaleTemporaries finds leftovers by the same mark whatever process id they carry, so it
 * would also delete a temporary still being written.
 */
#include "state/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace korvu {
namespace {

// Temporaries are hidden files that carry this mark, the writing process's id
// and a sequence number: ".paper.txt.korvu-tmp.4711.12".
constexpr std::string_view TemporaryMark = ".korvu-tmp.";

// Threads of one process share its id, so this count is what keeps their temporaries apart.
std::atomic<unsigned long> temporary_sequence{0};

std::string TemporaryName(const char* name) {
  std::string temporary = ".";
  temporary += name;
  temporary += TemporaryMark;
  temporary += std::to_string(getpid());
  temporary += '.';
  temporary += std::to_string(temporary_sequence.fetch_add(1) + 1);
  return temporary;
}

// One write may take only part of the text: if 4 of 10 bytes go out, the next pass offers the
// remaining 6. Empty text succeeds without a write.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

File OpenFile(const char* name, const char* mode) { return File(std::fopen(name, mode)); }

File OpenRegularFile(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO return without a writer. The type is then checked on the
  // descriptor, so the file checked is the file read.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Regular files never block; clear the flag so reads behave as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "r");
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes it.
  if (file == nullptr) close(fd);
  return File(file);
}

File OpenSubmittedFile(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return nullptr;
  return OpenRegularFile(std::string(name));
}

bool HasRegularFile(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  DIR* dir = opendir(".");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (name != entry->d_name) continue;
    if (entry->d_type == DT_REG) {
      found = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      // Some file systems do not report an entry's type; lstat then tells, without following a
      // link.
      struct stat st;
      found = lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode);
    }
    break;
  }
  closedir(dir);
  return found;
}

bool ReplaceFile(const char* name, std::string_view text, Durability durability) {
  struct stat st;
  // A rename needs permission on the directory, not on the file it replaces, so without this check
  // a read-only file would be replaced.
  if (lstat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode) || access(name, W_OK) != 0) return false;
  }
  const std::string temporary = TemporaryName(name);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (ok && durability == Durability::Synced) ok = fsync(fd) == 0;
  // close comes first in the expression so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), name) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() > 1 && name[0] == '.' && name.find(TemporaryMark) != std::string_view::npos;
}

void RemoveStaleTemporaries() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat st;
    if (lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode)) unlink(entry->d_name);
  }
  closedir(dir);
}

}  // namespace korvu

#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "base/figures.h"

namespace korvu {
namespace {

// Temporaries are hidden files that carry this mark, the writing process's id
// and a sequence number: ".paper.txt.korvu-tmp.4711.12".
constexpr std::string_view TemporaryMark = ".korvu-tmp.";

// The files Korvu writes through ReplaceFile and CreateFile.
constexpr std::string_view WrittenFiles[] = {AmountOfPaper, AmountOfInk, Userdata,  UserdataCopy,
                                             ExchangeFile,  BoardFile,   StatusFile};

constexpr mode_t PermissionMask = 0777;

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

bool IsNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Makes the directory entries of the working directory durable, so that a
// rename or link that has returned survives a power loss.
bool SyncDirectory() {
  const UniqueFd dir(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.valid() && fsync(dir.get()) == 0;
}

// A temporary beside `name` that holds `text`; its permission bits are
// `exact_mode` when given, those of "w" otherwise. Nothing when it cannot be
// written whole; no temporary is left behind then.
std::optional<std::string> WriteTemporary(const char* name, std::string_view text,
                                          Durability durability, std::optional<mode_t> exact_mode) {
  std::string temporary = TemporaryName(name);
  // A temporary that takes the bits of a private file starts private, so its
  // text is never readable by more than the old file was.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      exact_mode ? 0600 : NewFileMode);
  if (fd < 0) return std::nullopt;
  bool ok = !exact_mode || fchmod(fd, *exact_mode) == 0;
  ok = ok && WriteAll(fd, text);
  if (ok && durability == Durability::Synced) ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return std::nullopt;
  }
  return temporary;
}

}  // namespace

UniqueFd OpenRegularDescriptor(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer. It
  // changes nothing for a regular file, so it stays set: clearing it would
  // cost two calls on every open.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fd;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd.Reset();
    errno = EINVAL;
  }
  return fd;
}

File OpenRegularFile(const std::string& path) {
  UniqueFd fd = OpenRegularDescriptor(path);
  if (!fd.valid()) return nullptr;
  std::FILE* file = fdopen(fd.get(), "r");
  if (file == nullptr) return nullptr;
  fd.Release();
  return File(file);
}

ReadText ReadAll(const UniqueFd& file, size_t limit) {
  ReadText read_text;
  read_text.failed = !file.valid();
  // Read on the stack and appended, so that a small file costs a small
  // allocation and no memory map.
  char block[size_t{16} << 10];
  while (!read_text.failed && read_text.text.size() < limit) {
    const size_t want = std::min(sizeof block, limit - read_text.text.size());
    const ssize_t n = read(file.get(), block, want);
    if (n == 0) break;
    if (n > 0) {
      read_text.text.append(block, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      read_text.failed = true;
    }
  }
  return read_text;
}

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

File OpenSubmittedFile(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) {
    errno = EINVAL;
    return nullptr;
  }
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
      struct stat st;
      found = lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode);
    }
    break;
  }
  closedir(dir);
  return found;
}

mode_t PermissionBits(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return NewFileMode;
  return st.st_mode & PermissionMask;
}

bool ReplaceFile(const char* name, std::string_view text, Durability durability) {
  // A regular file keeps its bits and must be writable by this process.
  // Anything else planted at the name (a link, FIFO or device node) is
  // replaced by the rename itself, which never follows it nor touches what it
  // points at; the new file gets the bits of "w". Only a directory stays.
  std::optional<mode_t> kept_mode;
  struct stat st;
  if (lstat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      if (access(name, W_OK) != 0) return false;
      kept_mode = st.st_mode & PermissionMask;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  const std::optional<std::string> temporary = WriteTemporary(name, text, durability, kept_mode);
  if (!temporary) return false;
  if (rename(temporary->c_str(), name) != 0) {
    const int error = errno;
    unlink(temporary->c_str());
    errno = error;
    return false;
  }
  return durability != Durability::Synced || SyncDirectory();
}

bool CreateFile(const char* name, std::string_view text, Durability durability) {
  const std::optional<std::string> temporary = WriteTemporary(name, text, durability, std::nullopt);
  if (!temporary) return false;
  // link() fails on anything of that name, a dangling link included.
  const bool linked = link(temporary->c_str(), name) == 0;
  const int error = errno;
  unlink(temporary->c_str());
  if (!linked) {
    errno = error;
    return false;
  }
  return durability != Durability::Synced || SyncDirectory();
}

UniqueFd OpenDirectory(const char* name) {
  return UniqueFd(open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

File CreateFileIn(const UniqueFd& dir, std::string_view name, mode_t mode) {
  const std::string path(name);
  const int fd =
      openat(dir.get(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) close(fd);
  return File(file);
}

UniqueFd OpenRegularIn(const UniqueFd& dir, std::string_view name, int access) {
  const std::string path(name);
  UniqueFd file(openat(dir.get(), path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!file.valid() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return file;
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with('.')) return false;
  name.remove_prefix(1);
  for (const std::string_view written : WrittenFiles) {
    if (!name.starts_with(written)) continue;
    std::string_view rest = name.substr(written.size());
    if (!rest.starts_with(TemporaryMark)) continue;
    rest.remove_prefix(TemporaryMark.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    return IsNumber(rest.substr(0, dot)) && IsNumber(rest.substr(dot + 1));
  }
  return false;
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

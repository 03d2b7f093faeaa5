// File access in the working directory. Every file is named relative to it
// and opened afresh for each use.
//
// Other local users may be able to write into the directory, so a name Korvu
// uses may hold a symbolic link, a FIFO, a device or a directory put there
// by someone else. The helpers here never follow such a link and never wait
// on such a file: every file is read through OpenRegularFile or
// OpenRegularDescriptor (submitted files through OpenSubmittedFile, which
// admits files of the directory alone) and created through CreateFile or
// CreateFileIn, which fail on anything already there. A file Korvu rewrites
// whole goes through ReplaceFile, the one atomic writer, whose rename puts a
// regular file in place of whatever entry stands at the name, so that a
// planted entry cannot block it; only a directory there stops it.
// OpenRegularFile also opens a path as a user typed it, for the companion
// programs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace korvu {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The permission bits a file made by "w" asks for; the umask lowers them.
constexpr mode_t NewFileMode = 0666;

// Opens the file at `path` for reading: the one way Korvu opens a file to
// read it, its state files ("paper.txt", "User.txt", ...) included. Only a
// regular file opens: a symbolic link as the last part of the path is not
// followed, and a FIFO or device is never waited on. Null otherwise; errno is
// then ENOENT only when nothing of that name exists.
File OpenRegularFile(const std::string& path);

// OpenRegularFile as a bare descriptor, for a file read whole with ReadAll
// (the registry, the supply files, the exchange file, the board). It is open
// with O_NONBLOCK, which a regular file ignores. Not valid otherwise; errno
// as for OpenRegularFile.
UniqueFd OpenRegularDescriptor(const std::string& path);

// What ReadAll read: the bytes of a file from its current position to its
// end, or its first `limit` of them when it holds more. `failed` when the
// file was not open or a read failed; `text` then holds what was read before,
// and errno says why.
struct ReadText {
  std::string text;
  bool failed = false;
};

// The one reader of whole files. A file that fits one block costs two reads,
// the text and the end.
ReadText ReadAll(const UniqueFd& file, size_t limit);

// Writes all of `text` to the descriptor `fd`, going on after a write that
// took part of it or was interrupted. False when a write fails.
[[nodiscard]] bool WriteAll(int fd, std::string_view text);

// No bound but the memory: for the registry, whose size is the operator's.
constexpr size_t Unbounded = static_cast<size_t>(-1);

// Opens a submitted file for reading: OpenRegularFile for a name of the
// working directory. A name holding "/" does not open. Null otherwise.
File OpenSubmittedFile(std::string_view name);

// True when the working directory holds a regular file named exactly `name`
// (a symbolic link, directory, FIFO or device never counts).
bool HasRegularFile(std::string_view name);

// The permission bits of the open `file`; NewFileMode when they cannot be read.
mode_t PermissionBits(std::FILE* file);

enum class Durability {
  Flushed,  // written and closed; survives a kill of the process
  Synced,   // also on disk, and so is the directory entry; survives a power loss
};

// Replaces `name` with `text`: writes a temporary file beside it, renames it
// over `name`, and removes the temporary on any failure, so a reader sees the
// old content or the new, never an empty or torn file. The new file keeps the
// permission bits of the one it replaces; a new name gets those of "w". A
// link, FIFO or device node at `name` is itself replaced (never followed, and
// what it points at is untouched) by a file with the bits of "w". A `name`
// that is a directory, or a regular file this process may not write, is left
// unchanged and false is returned. Temporaries are unique to each write.
// errno says why a replace failed (EISDIR for a directory at `name`).
[[nodiscard]] bool ReplaceFile(const char* name, std::string_view text, Durability durability);

// Creates `name` holding `text` when nothing of that name exists, with the
// permission bits of "w". The text is written to a temporary that is then
// linked into place, so the file is never seen torn, and nothing already there
// (a file, or a link planted since a look) is touched. False, with errno
// EEXIST, when anything of that name exists; false when it cannot be written.
[[nodiscard]] bool CreateFile(const char* name, std::string_view text, Durability durability);

// The directory `name` of the working directory, opened without following a
// link. Not valid when `name` is a link or anything but a directory.
UniqueFd OpenDirectory(const char* name);

// Creates the file `name` inside the open directory `dir` for writing,
// exclusively and without following a link, with the permission bits `mode`
// less the umask. Null when anything of that name exists (errno EEXIST) or
// the file cannot be created.
File CreateFileIn(const UniqueFd& dir, std::string_view name, mode_t mode);

// Opens the existing regular file `name` of the directory `dir` with
// `access` (O_RDONLY, O_RDWR, O_WRONLY | O_APPEND ...): never through a link,
// never waiting on a FIFO. Not valid otherwise.
UniqueFd OpenRegularIn(const UniqueFd& dir, std::string_view name, int access);

// Removes the temporaries that a killed process may have left behind: regular
// files whose names ReplaceFile or CreateFile make (IsTemporaryName), and no
// others. Called at start-up, before any writer runs.
void RemoveStaleTemporaries();

// True when `name` has the exact form of a temporary of ReplaceFile or
// CreateFile for one of the files Korvu writes: ".paper.txt.korvu-tmp.PID.N".
bool IsTemporaryName(std::string_view name);

}  // namespace korvu

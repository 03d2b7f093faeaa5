// File access in the working directory. Every file is named relative to it
// and opened afresh for each use. State files are replaced whole through
// ReplaceFile, the one atomic writer; submitted files are opened only through
// OpenSubmittedFile, which admits regular files of the directory alone.
// OpenRegularFile is the same open for a path as a user typed it, for the
// companion programs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace korvu {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen with ownership; null when the file cannot be opened.
File OpenFile(const char* name, const char* mode);

// Opens the file at `path` for reading. Only a regular file opens: a symbolic
// link as the last part of the path is not followed, and a FIFO or device is
// never waited on. Null otherwise; errno then says why when the open itself
// failed.
File OpenRegularFile(const std::string& path);

// Opens a submitted file for reading: OpenRegularFile for a name of the
// working directory. A name holding "/" does not open. Null otherwise.
File OpenSubmittedFile(std::string_view name);

// True when the working directory holds a regular file named exactly `name`
// (a symbolic link, directory, FIFO or device never counts).
bool HasRegularFile(std::string_view name);

enum class Durability {
  Flushed,  // written and closed; survives a kill of the process
  Synced,   // also on disk before the rename; survives a power loss
};

// Replaces `name` with `text`: writes a temporary file beside it, renames it
// over `name`, and removes the temporary on any failure, so a reader sees the
// old content or the new, never an empty or torn file. An existing `name` that
// this process may not write, or that is a directory, is left unchanged and
// false is returned. Temporaries are unique to each write.
[[nodiscard]] bool ReplaceFile(const char* name, std::string_view text, Durability durability);

// Removes the temporaries that a killed process may have left behind.
// Called at start-up, before any writer runs.
void RemoveStaleTemporaries();

// True when `name` is a temporary of ReplaceFile.
bool IsTemporaryName(std::string_view name);

}  // namespace korvu

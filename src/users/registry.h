// The user registry "User.txt": plain text in which every run of characters
// that are not white space is one registered name. Registrations append a
// name and a line feed; the file is read afresh for every command, so an edit
// by hand counts from the next command on.
//
// The texts the registry commands write are pure functions of what they read
// (RegistryWith, RegistryWithout, UserListText); users.cpp does the file work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"

namespace korvu {

// The registry opened for reading, made first when it is missing.
struct OpenedRegistry {
  UniqueFd file;      // not valid when it can be neither opened nor made
  bool found = true;  // false when the first open failed, for any reason
};

// Opens "User.txt" for reading. Only a regular file opens: a link, FIFO,
// device or directory of that name is a registry that cannot be opened, and
// is left as it is. Only a registry that is truly missing (ENOENT) is made,
// empty and exclusively, so that nothing already there is ever truncated or
// written through; one that another thread made meanwhile is opened instead.
// The one way Korvu opens or creates its registry: at start-up, for the
// console's look-up of a user and for the registry commands.
OpenedRegistry OpenRegistry();

// True when some token of the open `registry`, read from its current
// position to its end, equals `name` byte for byte. A look-up of a name that
// is not there costs the open, its fstat, two reads (the text and the end)
// and the close, for a registry that fits one block. A read error ends the
// scan as the end of the file does.
bool HasToken(const UniqueFd& registry, std::string_view name);

// Every token of the open `registry`, in file order. A read error ends the
// scan as the end of the file does, and sets `*failed` when it is given.
std::vector<std::string> ReadTokens(const UniqueFd& registry, bool* failed = nullptr);

// The registry `text` with `name` registered: the name and a line feed at the
// end. A line feed goes first when `text` ends inside a token, because the
// name would otherwise run on from the last name (a hand-edited file without
// its final line feed).
std::string RegistryWith(std::string_view text, std::string_view name);

// The registry as a removal writes it back: each token followed by one line
// feed, in order.
std::string RegistryText(const std::vector<std::string>& tokens);

// RegistryText of every token but those equal to `name`.
std::string RegistryWithout(const std::vector<std::string>& tokens, std::string_view name);

// The board message of "Admin Show UserList": "UserList : ", then a line feed,
// four tabs and the name for each name in order, cut at 999 characters.
std::string UserListText(const std::vector<std::string>& names);

}  // namespace korvu

// The user registry "User.txt": plain text in which every run of characters
// that are not white space is one registered name. Registrations append a
// name and a line feed; the file is read afresh for every command, so an edit
// by hand counts from the next command on.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

namespace korvu {

// Calls `visit` with each token of `file`, in file order, from the current
// position, until it returns false or the file ends. Tokens of any length are
// read whole.
void ForEachToken(std::FILE* file, const std::function<bool(std::string_view)>& visit);

// True when some token of `file` equals `name` byte for byte.
bool HasToken(std::FILE* file, std::string_view name);

}  // namespace korvu

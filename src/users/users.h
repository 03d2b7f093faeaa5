// User management at the console: "Admin Reg name", "Admin Del name" and
// "Admin Show UserList". Each command runs on a worker thread of its own,
// reports its result in the board message and rewrites the board; a refusal
// also prints "Reject command!" on the console.
//
// One Reg or Del runs at a time (status.userManagerBusy) and one listing
// (status.userListBusy), but they may run beside each other and beside the
// dispatcher's look-ups. Every change of "User.txt" replaces the file whole,
// so a reader, or a kill at any moment, finds the registry as it was before
// the change or as it is after it.
#pragma once

#include <memory>
#include <string_view>

#include "state/state.h"

namespace korvu {

// Registers or removes the user named in word 2; word 1 is "Reg" or "Del" in
// any case. Owns `args`. Looks the name up, then ends in exactly one of
// AddUser, DelUser and RejectUser, which clear status.userManagerBusy; when
// the registry can be neither opened nor created it clears the flag itself.
void UserManageInterface(std::unique_ptr<CommandArgs> args);

// Appends `name` to the registry, creating it when missing; reports, writes
// the registry record of `typist`'s change, rewrites the board, then clears
// status.userManagerBusy.
void AddUser(std::string_view name, const Typist& typist = Typist{});

// Removes every occurrence of `name`. The kept names are written, one a line,
// to "copy_userdata.txt" first (which stays), read back, and only then put in
// place of the registry. Reports, writes the registry record, rewrites the
// board, then clears status.userManagerBusy. Whatever fails, the registry
// stays as it was.
void DelUser(std::string_view name, const Typist& typist = Typist{});

// Refuses the command whose reason the caller has put into the message:
// clears status.userManagerBusy first, so the next Reg or Del is accepted as
// soon as the refusal shows, then prints "Reject command!" and rewrites the
// board.
void RejectUser();

// Puts the list of registered users into the board message and rewrites the
// board. Clears status.userListBusy.
void ShowUserList();

}  // namespace korvu

// User management at the console: "Admin Reg name", "Admin Del name" and
// "Admin Show UserList". Each runs on a worker thread of its own and reports
// on the status board.
#pragma once

#include <memory>

#include "state/state.h"

namespace korvu {

// Registers or removes the user named in word 2; word 1 is "Reg" or "Del" in
// any case. Owns `args`. Clears status.userManagerBusy on every path.
void UserManageInterface(std::unique_ptr<CommandArgs> args);

// Puts the list of registered users into the board message. Clears
// status.userListBusy.
void ShowUserList();

}  // namespace korvu

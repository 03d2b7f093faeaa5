#include "users/users.h"

namespace korvu {

void UserManageInterface(std::unique_ptr<CommandArgs> args) {
  args.reset();
  status.userManagerBusy.store(0);
}

void ShowUserList() { status.userListBusy.store(0); }

}  // namespace korvu

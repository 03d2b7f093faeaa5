#include "supplies/supplies.h"

namespace korvu {

void RechargeManageInterface(std::unique_ptr<CommandArgs> args) {
  args.reset();
  status.rechargeBusy.store(0);
}

}  // namespace korvu

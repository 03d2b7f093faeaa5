#include "print/print.h"

namespace korvu {

void PreProcess(std::unique_ptr<CommandArgs> args) {
  args.reset();
  status.preprocessBusy.store(0);
}

void CancelPrint() {}

}  // namespace korvu

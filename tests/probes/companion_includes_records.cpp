// Must not compile: a companion program sees the base and the board's
// layout, never the server's shared records.
#include "rules/board_format.h"
#include "state/state.h"

// Must not compile: the users' worker sees the shared records and the base,
// never the console above it.
#include "console/command.h"
#include "users/users.h"

// Must not compile in the thread-safety build: `end` is read without `lock`.
#include "state/state.h"

int QueuedJobs() { return korvu::end; }

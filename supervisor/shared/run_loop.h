// What the run loop (main.cpp) keeps between runs for the rest of the
// firmware: the next-code request (next_code.h) and the previous run's
// traceback text.
#pragma once

#include "supervisor/shared/next_code.h"

// The NUL-terminated traceback text of the previous run's uncaught exception,
// in the outer heap, or null. Replaced when a run is torn down.
const char *supervisor_previous_traceback();

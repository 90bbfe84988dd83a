// The supervisor's side of the interpreter: the collector's root set, the
// traceback text kept across runs, sys.path at the start of a run and the
// pending-exception word as the waiting loops see it.
#pragma once

#include <cstddef>

#include "py/obj.h"

// sys.path := ["", "/", "/lib"], sys.argv := [] (the lists of the interpreter
// state are emptied and refilled).
void gk_sys_path_reset();

// Renders the traceback of `exception` as a printed traceback would show it
// and returns its full length; at most `size` bytes are stored in `out` (which
// may be null with size 0, to count). An exception raised while rendering
// ends the text where it stood: it never escapes to the run loop.
size_t kr_render_exception(gk_obj_t exception, char *out, size_t size);

// Whether `exception` is the pre-built reload exception of this run.
bool kr_obj_is_reload_exception(gk_obj_t exception);

// Whether an exception (keyboard interrupt, reload) waits to be raised.
bool kr_exception_pending();

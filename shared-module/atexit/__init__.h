// The atexit module's records and what the run loop does with them.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/print.h"
#include "shared/runtime/pyexec.h"

// One registered handler: the callable (None once unregistered) and a copy
// of its arguments, n_pos positional values then n_kw key/value pairs.
struct atexit_callback_t {
    size_t n_pos;
    size_t n_kw;
    gk_obj_t func;
    gk_obj_t *args;
};

// Appends a record for func(*args[0:n_pos], **pairs); the arguments are
// copied. Returns nothing: the caller checks func is callable.
void shared_module_atexit_register(gk_obj_t func, size_t n_pos, const gk_obj_t *pos, gk_map_t *kw_args);
// Every record of `func` gets None and no arguments; the records stay.
void shared_module_atexit_unregister(gk_obj_t func);
// Runs the handlers from the last registered to the first, each through the
// script runner's exit-handler path (pyexec_exit_handler), which reports its
// own exception. With `result`, a handler whose run asked for deep sleep
// gives its result in place of the script's.
void shared_module_atexit_execute(pyexec_result_t *result);
// Calls one handler in a protected region of its own and reports an
// exception it raises, other than SystemExit, on `report`: the exit-handler
// path of the board layers that have no script runner (the host tools, the
// emulated-target image). Returns PYEXEC_NORMAL_EXIT or
// PYEXEC_UNHANDLED_EXCEPTION.
int shared_module_atexit_call(const pyexec_atexit_callback_t *callback, const gk_print_t *report);
// Forgets every record (the heap that held them is about to go).
void atexit_reset();

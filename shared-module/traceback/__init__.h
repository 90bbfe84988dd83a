// Printing an exception with the traceback module's choices.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// Prints `exception` (an exception instance) with its traceback and chain as
// the run's own report does, limited to `limit` entries (0: all; positive:
// the outermost; negative: the innermost). `traceback` replaces the
// exception's own for the printing: a traceback object, or null for an empty
// one, or GK_OBJ_SENTINEL to keep the exception's. Without `chain` the
// cause and context are hidden. Whatever happens while printing (a raise
// included), the exception's traceback, cause and context are as before.
void shared_module_traceback_print_exception(const gk_print_t *print, gk_obj_t exception, gk_obj_t traceback,
                                             gk_int_t limit, bool chain);

// What the fuzz targets that run Python code share: an output sink that drops
// the text unless echo is on (for looking at a saved input), a budget of
// service points after which a keyboard interrupt is pending at every one,
// the way Ctrl-C ends a program on the board, and the printing of the
// exception a run let escape.
#pragma once

#include <cstddef>
#include <cstdio>

#include "py/gkstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"

inline bool fuzz_echo;
inline unsigned fuzz_service_left;

inline void fuzz_sink_strn(void *, const char *str, size_t len) {
    if (fuzz_echo) {
        fwrite(str, 1, len, stdout);
    }
}
inline const gk_print_t fuzz_sink = {nullptr, fuzz_sink_strn};
inline void fuzz_sink_output(const char *str, size_t len) { fuzz_sink_strn(nullptr, str, len); }

// The service-point hook: counts down, then keeps the interrupt pending.
inline void fuzz_service_point() {
    if (fuzz_service_left > 0) {
        fuzz_service_left--;
    } else {
        gk_sched_keyboard_interrupt();
    }
}

// Prints an escaping exception with its traceback to the sink. Printing may
// run the program's own __str__ or __repr__, which may raise in turn (or meet
// the interrupt): that is an outcome too. It gets a budget of its own, and
// starts with no interrupt pending (printing stops early while one is).
inline void fuzz_print_exception(gk_obj_t exc, unsigned budget) {
    fuzz_service_left = budget;
    GK_STATE_THREAD(gk_pending_exception) = GK_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        gk_obj_print_exception(&fuzz_sink, exc);
        nlr_pop();
    }
}

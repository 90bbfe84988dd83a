// What the fuzz targets that run Python code share: an output sink that drops
// the text unless echo is on (for looking at a saved input), and a budget of
// service points after which a keyboard interrupt is pending at every one,
// the way Ctrl-C ends a program on the board.
#pragma once

#include <cstddef>
#include <cstdio>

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

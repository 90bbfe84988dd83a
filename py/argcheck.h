// Argument-count checks of native functions and constructors.
//
// A signature word (GK_OBJ_FUN_MAKE_SIG in obj.h) packs the minimum and
// maximum positional counts and whether keywords are accepted; the check
// raises the TypeError that names what is wrong with a call. The accepting
// test is inline; the reporting is not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

// Raises the TypeError for a call that the signature refuses.
[[noreturn]] void gk_arg_check_num_sig_fail(size_t n_args, size_t n_kw, uint32_t sig);
// Inline: every call of a built-in checks its counts here, mostly against a
// constant signature, which folds to two or three comparisons.
inline void gk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    if (GK_UNLIKELY((n_kw != 0 && !(sig & 1)) || n_args < n_args_min || n_args > n_args_max)) {
        gk_arg_check_num_sig_fail(n_args, n_kw, sig);
    }
}

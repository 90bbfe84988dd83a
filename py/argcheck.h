// Argument-count checks of native functions and constructors.
//
// A signature word (GK_OBJ_FUN_MAKE_SIG in obj.h) packs the minimum and
// maximum positional counts and whether keywords are accepted; the check
// raises the TypeError that names what is wrong with a call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

void gk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

// The float type: single-precision values packed into the object word.
//
// A float never touches the heap (see obj.h for the packing, which drops the
// two lowest mantissa bits). The float type is flagged EQ_NOT_REFLEXIVE (NaN
// is unequal to itself) and EQ_CHECKS_OTHER_TYPE (1 == 1.0).
#pragma once

#include <cstdint>

#include "py/obj.h"

gk_obj_t gk_obj_float_binary_op(gk_binary_op_t op, gk_float_t lhs, gk_obj_t rhs);
gk_obj_t gk_obj_float_unary_op(gk_unary_op_t op, gk_obj_t o);
void gk_obj_float_print(const gk_print_t *print, gk_obj_t o, gk_print_kind_t kind);
// Floor quotient into *x and remainder (the sign of *y) into *y; *y not 0.
void gk_obj_float_divmod(gk_float_t *x, gk_float_t *y);
// 64-bit unsigned integers and floats (high word * 2^32 + low word; the
// reverse truncates), for the binary-data modules.
gk_float_t uint64_to_float(uint64_t value);
uint64_t float_to_uint64(gk_float_t value);

// The complex type: a heap record of two single-precision parts.
//
// Complex values never narrow to floats: 1+0j stays complex. Arithmetic takes
// any right operand that converts with gk_obj_get_complex_maybe (ints, bools,
// floats, complex); floats and ints hand an operation here when their right
// operand is complex, or (float power) when a negative base meets a
// fractional exponent.
#pragma once

#include "py/obj.h"

struct gk_obj_complex_t {
    gk_obj_base_t base;
    gk_float_t real;
    gk_float_t imag;
};

gk_obj_t gk_obj_new_complex(gk_float_t real, gk_float_t imag);
void gk_obj_complex_get(gk_obj_t self, gk_float_t *real, gk_float_t *imag);
// lhs (real, imag) op rhs; null when rhs does not convert or op is not a
// complex operation.
gk_obj_t gk_obj_complex_binary_op(gk_binary_op_t op, gk_float_t lhs_real, gk_float_t lhs_imag, gk_obj_t rhs);

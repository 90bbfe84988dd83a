// The int type: small integers in the word, arbitrary precision on the heap.
//
// Values from GK_SMALL_INT_MIN to GK_SMALL_INT_MAX live in the object word;
// the constructors here return a small int whenever the value fits. Heap
// integers (gk_obj_int_t, an mpz number behind the header) come with the
// big-integer arithmetic; until then a value outside the small range raises
// OverflowError "small int overflow".
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// An int from a machine integer: small when it fits.
gk_obj_t gk_obj_new_int(gk_int_t value);
gk_obj_t gk_obj_new_int_from_uint(gk_uint_t value);
gk_obj_t gk_obj_new_int_from_ll(long long value);
gk_obj_t gk_obj_new_int_from_ull(unsigned long long value);
// An int from a float, truncated toward zero; raises for inf and nan.
gk_obj_t gk_obj_new_int_from_float(gk_float_t value);

// The value of an int object; raises OverflowError if it does not fit a word.
gk_int_t gk_obj_int_get_checked(gk_obj_t self);
// The low word of the value (no overflow error).
gk_int_t gk_obj_int_get_truncated(gk_obj_t self);
gk_float_t gk_obj_int_as_float(gk_obj_t self);

// Operations on two small ints that the generic helpers need; big results
// are the concern of the big-integer code.
gk_obj_t gk_obj_int_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);
gk_obj_t gk_obj_int_unary_op(gk_unary_op_t op, gk_obj_t o);
void gk_obj_int_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind);

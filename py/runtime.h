// Generic runtime operations: what the interpreter and native code use to act
// on objects without knowing their types.
//
// Every operation here reaches a type's behaviour through the slots of its
// descriptor and reports failure by raising; the _maybe forms report absence
// with a null result instead. Operators take the small-integer fast paths
// first, then the type slots with the fallback order in-place -> plain ->
// reflected. Iteration follows the three iteration regimes of a type (its
// iter slot is a get-iterator function, a next function, or a record of both).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"

// Special-method names of the operators (the empty qstr where there is none).
extern const uint16_t gk_unary_op_method_name[];
extern const uint16_t gk_binary_op_method_name[];

// Operators.
gk_obj_t gk_unary_op(gk_unary_op_t op, gk_obj_t arg);
gk_obj_t gk_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);

// hash(o) as an unsigned 32-bit number (the map and set probe start); raises
// TypeError for unhashable objects.
uint32_t gk_obj_hash_uint32(gk_obj_t o);

// Calls. `args` holds n_args positional values, then n_kw (qstr name, value)
// pairs. A type without a call slot raises TypeError.
gk_obj_t gk_call_function_n_kw(gk_obj_t fun, size_t n_args, size_t n_kw, const gk_obj_t *args);
gk_obj_t gk_call_function_0(gk_obj_t fun);
gk_obj_t gk_call_function_1(gk_obj_t fun, gk_obj_t arg);
gk_obj_t gk_call_function_2(gk_obj_t fun, gk_obj_t arg1, gk_obj_t arg2);
// args[0] is the function, args[1] self or null, the arguments follow.
gk_obj_t gk_call_method_n_kw(size_t n_args, size_t n_kw, const gk_obj_t *args);

// Attributes. dest[0] = value, or dest[0] = function and dest[1] = self for a
// method; both null when nothing was found.
void gk_load_method_maybe(gk_obj_t obj, qstr attr, gk_obj_t *dest);
void gk_load_method(gk_obj_t obj, qstr attr, gk_obj_t *dest);
// Stores (or, with a null value, deletes) an attribute through the type's
// attr slot; raises AttributeError when the type does not take it.
void gk_store_attr(gk_obj_t obj, qstr attr, gk_obj_t value);
// Converts a member found in `type`'s dictionary for an access through `self`
// (null for a lookup on the class itself).
void gk_convert_member_lookup(gk_obj_t self, const gk_obj_type_t *type, gk_obj_t member, gk_obj_t *dest);

// Iteration. gk_getiter returns an iterator (built in iter_buf when one is
// given and the type allows it); gk_iternext returns the next item or
// GK_OBJ_STOP_ITERATION, gk_iternext_allow_raise lets a StopIteration raised
// by a __next__ method escape.
gk_obj_t gk_getiter(gk_obj_t o, gk_obj_iter_buf_t *iter_buf);
gk_obj_t gk_iternext(gk_obj_t iter);
gk_obj_t gk_iternext_allow_raise(gk_obj_t iter);

// Unpacking: `items` receives the n values in reverse order (last item first).
void gk_unpack_sequence(gk_obj_t seq, size_t n, gk_obj_t *items);
// a, *b, c = seq: counts packs the names before the starred one (low byte)
// and after it (next byte). `items` receives the after-names in reverse, a
// new list for the starred name, then the before-names in reverse.
void gk_unpack_ex(gk_obj_t seq, size_t counts, gk_obj_t *items);

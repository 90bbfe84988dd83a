// The `tuple` type: an immutable array of objects stored inline.
//
// A tuple record is the header, the length and the items right after it, in
// one heap block. There is exactly one empty tuple, a constant; every request
// for an empty tuple returns it. "Tuple-compatible" objects (named tuples,
// attribute tuples) share this layout and the tuple's get-iterator slot, which
// is how gk_obj_tuple_get recognises them.
#pragma once

#include "py/obj.h"

struct gk_obj_tuple_t {
    gk_obj_base_t base;
    size_t len;
    gk_obj_t items[];
};

// The empty tuple has no items; the trailing word keeps its layout the
// layout of any tuple record.
struct gk_rom_obj_tuple0_t {
    gk_obj_base_t base;
    size_t len;
};
extern const gk_rom_obj_tuple0_t gk_const_empty_tuple_obj;
#define gk_const_empty_tuple (GK_OBJ_FROM_PTR(&gk_const_empty_tuple_obj))

// The tuple's iterator (also a tuple-compatible object's), which fits an
// iteration buffer; the bytecode loop steps it inline.
struct gk_obj_tuple_it_t {
    gk_obj_base_t base;
    gk_obj_tuple_t *tuple;
    size_t cur;
};
extern const gk_obj_type_t gk_type_tuple_it;

// A new tuple of n items copied from `items`; with null items the slots are
// left for the caller to fill. n = 0 gives the shared empty tuple.
gk_obj_t gk_obj_new_tuple(size_t n, const gk_obj_t *items);
// Length and items of any tuple-compatible object.
void gk_obj_tuple_get(gk_obj_t self, size_t *len, gk_obj_t **items);
// Frees a tuple that was never shared.
void gk_obj_tuple_del(gk_obj_t self);
bool gk_obj_is_tuple_compatible(gk_obj_t o);

// The tuple's slots, shared with tuple-compatible types.
gk_obj_t gk_obj_tuple_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args);
void gk_obj_tuple_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind);
gk_obj_t gk_obj_tuple_unary_op(gk_unary_op_t op, gk_obj_t self);
gk_obj_t gk_obj_tuple_binary_op(gk_binary_op_t op, gk_obj_t lhs, gk_obj_t rhs);
gk_obj_t gk_obj_tuple_subscr(gk_obj_t self, gk_obj_t index, gk_obj_t value);
gk_obj_t gk_obj_tuple_getiter(gk_obj_t self, gk_obj_iter_buf_t *iter_buf);

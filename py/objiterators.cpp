// The iterator types of the builtins module: enumerate, filter, map, zip and
// reversed, and the polymorphic iterators native code builds its own
// iterators from.
//
// Each is its own iterator (ITER_IS_ITERNEXT) and holds the inner iterators
// it draws from; map and zip keep theirs inline after the header. A step
// returns GK_OBJ_STOP_ITERATION as soon as the inner iterator it needs ends.
// A polymorphic iterator is a record starting with (base, iternext) whose
// step calls its own iternext; the finaliser variant also runs `finaliser`
// from its __del__ method, for iterators that hold a resource.
#include <cstring>

#include "py/args.h"
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The count is an int object: it may start anywhere and grows past the
// small ints as Python's ints do.
struct enumerate_t {
    gk_obj_base_t base;
    gk_obj_t iter;
    // The number for the next pair. It moves on only after an item has been drawn and its pair
    // built, so a step that ends or raises before then leaves it as it was.
    gk_obj_t cur;
};

// Takes `iterable` and `start` by position or by name. The parser fills `val` in the order of
// `allowed`, so val[0] and val[1] depend on that order.
gk_obj_t enumerate_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    static const gk_arg_t allowed[] = {
        {GK_QSTR_iterable, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_OBJ_NULL}},
        {GK_QSTR_start, GK_ARG_OBJ, {.u_rom_obj = GK_OBJ_NEW_SMALL_INT(0)}},
    };
    gk_arg_val_t val[2];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, val);
    gk_obj_t start = val[1].u_obj;
    // A bool start becomes a plain int here, so enumerate(x, True) counts from 1 and its first
    // pair does not hold True itself.
    if (gk_obj_is_bool(start)) {
        start = GK_OBJ_NEW_SMALL_INT(start == gk_const_true ? 1 : 0);
    } else if (!gk_obj_is_int(start)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("can't convert %s to int"), gk_obj_get_type_str(start));
    }
    enumerate_t *o = gk_obj_malloc(enumerate_t, type);
    o->iter = gk_getiter(val[0].u_obj, nullptr);
    o->cur = start;
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t enumerate_iternext(gk_obj_t self_in) {
    enumerate_t *self = gk_obj_cast<enumerate_t>(self_in);
    gk_obj_t item = gk_iternext(self->iter);
    if (item == GK_OBJ_STOP_ITERATION) {
        return GK_OBJ_STOP_ITERATION;
    }
    gk_obj_t pair[2] = {self->cur, item};
    gk_obj_t tuple = gk_obj_new_tuple(2, pair);
    // Below the small-int maximum the increment needs no dispatch. At the maximum, adding 1 would
    // leave the small range, so the generic add takes over and its result stays in `cur` for the
    // following steps.
    if (gk_obj_is_small_int(self->cur) && GK_OBJ_SMALL_INT_VALUE(self->cur) < GK_SMALL_INT_MAX) {
        self->cur = GK_OBJ_NEW_SMALL_INT(GK_OBJ_SMALL_INT_VALUE(self->cur) + 1);
    } else {
        self->cur = gk_binary_op(GK_BINARY_OP_ADD, self->cur, GK_OBJ_NEW_SMALL_INT(1));
    }
    return tuple;
}

struct filter_t {
    gk_obj_base_t base;
    gk_obj_t fun;
    gk_obj_t iter;
};

gk_obj_t filter_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    // Exactly two arguments and no keywords, which makes the reads of args[0] and args[1] valid.
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(2, 2, false));
    filter_t *o = gk_obj_malloc(filter_t, type);
    o->fun = args[0];
    o->iter = gk_getiter(args[1], nullptr);
    return GK_OBJ_FROM_PTR(o);
}

// One step may draw many items, as it goes on until one passes or the inner iterator ends. It
// hands back the item, not the test's result: filter(None, [0, 3]) skips 0 and returns 3 on its
// first step.
gk_obj_t filter_iternext(gk_obj_t self_in) {
    filter_t *self = gk_obj_cast<filter_t>(self_in);
    gk_obj_t item;
    while ((item = gk_iternext(self->iter)) != GK_OBJ_STOP_ITERATION) {
        // With None as the function, the item's own truth value decides.
        gk_obj_t test = self->fun == gk_const_none ? item : gk_call_function_1(self->fun, item);
        if (gk_obj_is_true(test)) {
            return item;
        }
    }
    return GK_OBJ_STOP_ITERATION;
}

// Items of one map step live on the machine stack up to this many iterators.
constexpr size_t MAP_STACK_ITEMS = 4;

struct map_t {
    gk_obj_base_t base;
    size_t n_iters;
    gk_obj_t fun;
    // The array has no size of its own, so it must stay the last member; `n_iters` gives its
    // length.
    gk_obj_t iters[];
};

gk_obj_t map_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    // At least a function and one iterable are required. The check must come first, as n_args - 1
    // sizes the record below and would wrap around for no arguments. map(f, a, b) has n_args 3 and
    // keeps 2 iterators.
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(2, GK_OBJ_FUN_ARGS_MAX, false));
    map_t *o = gk_obj_malloc_var(map_t, iters, gk_obj_t, n_args - 1, type);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = gk_getiter(args[i + 1], nullptr);
    }
    return GK_OBJ_FROM_PTR(o);
}

// Draws one item from each iterator in order, then calls the function with them as positional
// arguments. The shortest input ends the map: with inputs of 3 and 2 items, the third step takes
// the first input's last item, finds the second ended and drops that item.
gk_obj_t map_iternext(gk_obj_t self_in) {
    map_t *self = gk_obj_cast<map_t>(self_in);
    gk_obj_t on_stack[MAP_STACK_ITEMS] = {};
    gk_obj_t *items = self->n_iters <= MAP_STACK_ITEMS ? on_stack : m_new(gk_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        gk_obj_t item = gk_iternext(self->iters[i]);
        if (item == GK_OBJ_STOP_ITERATION) {
            return GK_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    gk_obj_t result = gk_call_function_n_kw(self->fun, self->n_iters, 0, items);
    // The array is released only after the call, which reads its arguments from it.
    if (items != on_stack) {
        m_del(gk_obj_t, items, self->n_iters);
    }
    return result;
}

struct zip_t {
    gk_obj_base_t base;
    size_t n_iters;
    gk_obj_t iters[];
};

// Zero arguments are allowed here, unlike in map; the step function handles that case.
gk_obj_t zip_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, GK_OBJ_FUN_ARGS_MAX, false));
    zip_t *o = gk_obj_malloc_var(zip_t, iters, gk_obj_t, n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = gk_getiter(args[i], nullptr);
    }
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t zip_iternext(gk_obj_t self_in) {
    zip_t *self = gk_obj_cast<zip_t>(self_in);
    // Without this test the loop below would never meet an ended iterator, and zip() would yield
    // empty tuples forever.
    if (self->n_iters == 0) {
        return GK_OBJ_STOP_ITERATION;
    }
    // The tuple is created without items and filled in place, so no separate item array is needed.
    gk_obj_t tuple = gk_obj_new_tuple(self->n_iters, nullptr);
    gk_obj_tuple_t *t = gk_obj_cast<gk_obj_tuple_t>(tuple);
    for (size_t i = 0; i < self->n_iters; i++) {
        gk_obj_t item = gk_iternext(self->iters[i]);
        if (item == GK_OBJ_STOP_ITERATION) {
            // The partly filled tuple has not been handed to anyone yet, so it can be freed at
            // once.
            m_free(t);
            return GK_OBJ_STOP_ITERATION;
        }
        t->items[i] = item;
    }
    return tuple;
}

struct reversed_t {
    gk_obj_base_t base;
    gk_obj_t seq;
    // One more than the index to read next, so 0 means finished. For a length of 3 it starts at 3
    // and the steps read indexes 2, 1 and 0.
    gk_uint_t cur_index;
};

gk_obj_t reversed_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    gk_obj_t dest[2] = {GK_OBJ_NULL, GK_OBJ_NULL};
    gk_load_method_maybe(args[0], GK_QSTR___reversed__, dest);
    // An object with its own __reversed__ supplies the iterator itself, and no reversed_t is made.
    // Otherwise the object is read by length and index.
    if (dest[0] != GK_OBJ_NULL) {
        return gk_call_method_n_kw(0, 0, dest);
    }
    reversed_t *o = gk_obj_malloc(reversed_t, type);
    o->seq = args[0];
    // The length is read once, here; items appended later are not visited.
    o->cur_index = gk_uint_t(gk_obj_get_int(gk_obj_len(args[0])));
    return GK_OBJ_FROM_PTR(o);
}

gk_obj_t reversed_iternext(gk_obj_t self_in) {
    reversed_t *self = gk_obj_cast<reversed_t>(self_in);
    if (self->cur_index == 0) {
        return GK_OBJ_STOP_ITERATION;
    }
    // Lowered before the read, since the stored value is one past the wanted index; the test above
    // keeps the unsigned value from wrapping.
    self->cur_index--;
    return gk_obj_subscr(self->seq, GK_OBJ_NEW_SMALL_INT(gk_int_t(self->cur_index)), GK_OBJ_SENTINEL);
}

// Passes on the whole record, so the step can reach the fields that its creator placed after the
// header.
gk_obj_t polymorph_iternext(gk_obj_t self_in) {
    return gk_obj_cast<gk_obj_polymorph_iter_t>(self_in)->iternext(self_in);
}

gk_obj_t polymorph_iter_del(gk_obj_t self_in) {
    return gk_obj_cast<gk_obj_polymorph_iter_with_finaliser_t>(self_in)->finaliser(self_in);
}
GK_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, polymorph_iter_del);

const gk_rom_map_elem_t polymorph_iter_with_finaliser_locals_table[] = {
    {GK_OBJ_NEW_QSTR(GK_QSTR___del__), GK_OBJ_FROM_PTR(&polymorph_iter_del_obj)},
};
GK_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals, polymorph_iter_with_finaliser_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_polymorph_iter, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, polymorph_iternext);
// Shares its step function with the plain type, which reads `iternext` through the plain record's
// layout. Both record types must therefore keep that field at the same offset.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_polymorph_iter_with_finaliser, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, polymorph_iternext,
                         locals_dict, &polymorph_iter_with_finaliser_locals);

// With this flag the `iter` slot holds the step function itself. Unlike the polymorphic types,
// this one and those below have a `make_new`, so calling the type builds the iterator.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_enumerate, GK_QSTR_enumerate, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, enumerate_make_new,
                         iter, enumerate_iternext);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_filter, GK_QSTR_filter, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, filter_make_new,
                         iter, filter_iternext);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_map, GK_QSTR_map, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, map_make_new,
                         iter, map_iternext);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_zip, GK_QSTR_zip, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, zip_make_new,
                         iter, zip_iternext);
GK_DEFINE_CONST_OBJ_TYPE(gk_type_reversed, GK_QSTR_reversed, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, reversed_make_new,
                         iter, reversed_iternext);

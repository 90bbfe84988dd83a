// The `tuple` type (see objtuple.h).
#include "py/objtuple.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/sequence.h"
#include "supervisor/shared/translate/translate.h"

// Builds, prints, compares, combines and iterates immutable arrays of objects, and ties these
// operations together as the slots of the tuple type. Results of concatenation, repetition and
// slicing come from gk_obj_new_tuple, which either allocates a fresh record or hands back the
// constant defined here when there are no items. Operands other than the left one are checked with
// gk_obj_is_tuple_compatible before their record is read, and that check depends on
// gk_obj_tuple_getiter being the type's iter slot. A null result from an operator or subscript
// slot means the operation is not handled here.
const gk_rom_obj_tuple0_t gk_const_empty_tuple_obj = {{&gk_type_tuple}, 0};

// The length must be final here, as the items share the block with the header. A caller passing
// null items has to fill all n slots before the tuple is used.
gk_obj_t gk_obj_new_tuple(size_t n, const gk_obj_t *items) {
    if (n == 0) {
        return gk_const_empty_tuple;
    }
    gk_obj_tuple_t *tuple = gk_obj_malloc_var(gk_obj_tuple_t, items, gk_obj_t, n, &gk_type_tuple);
    tuple->len = n;
    if (items != nullptr) {
        for (size_t i = 0; i < n; i++) {
            tuple->items[i] = items[i];
        }
    }
    return GK_OBJ_FROM_PTR(tuple);
}

// Compatibility is judged by the identity of the get-iterator function, so a type that installs
// its own iterator is not compatible even if its layout matches. Instances of run-time classes
// derived from tuple answer false, because their iter slot is instance_getiter and their record is
// laid out differently.
bool gk_obj_is_tuple_compatible(gk_obj_t o) {
    if (!gk_obj_is_obj(o)) {
        return false;
    }
    const gk_obj_type_t *type = gk_obj_get_type(o);
    return GK_OBJ_TYPE_HAS_SLOT(type, iter) && GK_OBJ_TYPE_GET_SLOT(type, iter).getiter == gk_obj_tuple_getiter;
}

// Hands out the tuple's own array, not a copy: the pointer is good only while the tuple lives, and
// a write through it changes the tuple.
void gk_obj_tuple_get(gk_obj_t self_in, size_t *len, gk_obj_t **items) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    *len = self->len;
    *items = self->items;
}

// The empty tuple is a constant outside the heap, so it must not reach m_free.
void gk_obj_tuple_del(gk_obj_t self_in) {
    if (self_in != gk_const_empty_tuple) {
        m_free(GK_OBJ_TO_PTR(self_in));
    }
}

// The result is a plain tuple whatever `type` is passed.
gk_obj_t gk_obj_tuple_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return gk_const_empty_tuple;
    }
    // Sharing the argument is unobservable because tuples are immutable. The test is for the exact
    // type, so a derived object is iterated instead and its own iterator is respected.
    if (gk_obj_is_exact_type(args[0], &gk_type_tuple)) {
        return args[0];
    }
    if (gk_obj_is_exact_type(args[0], &gk_type_list)) {
        // A plain list's iteration is its array in order: copy it at once.
        size_t n;
        gk_obj_t *src;
        gk_obj_list_get(args[0], &n, &src);
        return gk_obj_new_tuple(n, src);
    }
    // Gather into a temporary array, doubled as needed, then copy once.
    size_t alloc = 4;
    size_t len = 0;
    gk_obj_t *items = m_new(gk_obj_t, alloc);
    // The iterator may live in this stack buffer, so it must not be used after this call returns.
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(args[0], &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        // The array grows only when a further item arrives: four items fit the first allocation,
        // and the fifth doubles it to 8. `alloc` must follow the renewal, which needs the old
        // size.
        if (len == alloc) {
            items = m_renew(gk_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    gk_obj_t tuple = gk_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

// In JSON mode `print` must really be a gk_print_ext_t, since the separator is read from it. The
// tuple (1, 2) then comes out in square brackets.
void gk_obj_tuple_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    const char *separator = ", ";
    if (kind == PRINT_JSON) {
        separator = reinterpret_cast<const gk_print_ext_t *>(print)->item_separator;
        gk_print_str(print, "[");
    } else {
        gk_print_str(print, "(");
        // Items print in repr form even under str(), so a string inside a tuple keeps its quotes.
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            gk_print_str(print, separator);
        }
        gk_obj_print_helper(print, self->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        gk_print_str(print, "]");
        return;
    }
    // The trailing comma tells a one-item tuple, (1,), from a parenthesised value; the JSON form
    // has returned already and never gets it.
    if (self->len == 1) {
        gk_print_str(print, ",");
    }
    gk_print_str(print, ")");
}

gk_obj_t gk_obj_tuple_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(self->len != 0);
        case GK_UNARY_OP_LEN:
            return GK_OBJ_NEW_SMALL_INT(self->len);
        case GK_UNARY_OP_HASH: {
            // A fixed starting value plus the items' hashes, wrapping.
            // Nested tuples hash recursively on the machine stack.
            gk_cstack_check();
            gk_uint_t hash = (gk_uint_t)&gk_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; i++) {
                hash += gk_obj_hash_uint32(self->items[i]);
            }
            return GK_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return GK_OBJ_NULL;
    }
}

gk_obj_t gk_obj_tuple_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    gk_obj_tuple_t *lhs = gk_obj_cast<gk_obj_tuple_t>(lhs_in);
    switch (op) {
        case GK_BINARY_OP_ADD:
        case GK_BINARY_OP_INPLACE_ADD: {
            if (!gk_obj_is_tuple_compatible(rhs_in)) {
                return GK_OBJ_NULL;
            }
            gk_obj_tuple_t *rhs = gk_obj_cast<gk_obj_tuple_t>(rhs_in);
            size_t len = lhs->len + rhs->len;
            // An unsigned sum that wrapped is smaller than either operand; without this test the
            // copies below would run past a block that is too short.
            if (len < lhs->len) {
                m_malloc_fail(SIZE_MAX);
            }
            // When both operands are empty this is the shared constant, which stays unwritten
            // because neither loop runs. The in-place form also builds a new tuple and leaves the
            // left operand alone.
            gk_obj_tuple_t *result = gk_obj_cast<gk_obj_tuple_t>(gk_obj_new_tuple(len, nullptr));
            for (size_t i = 0; i < lhs->len; i++) {
                result->items[i] = lhs->items[i];
            }
            for (size_t i = 0; i < rhs->len; i++) {
                result->items[lhs->len + i] = rhs->items[i];
            }
            return GK_OBJ_FROM_PTR(result);
        }
        case GK_BINARY_OP_MULTIPLY:
        case GK_BINARY_OP_INPLACE_MULTIPLY:
        case GK_BINARY_OP_REVERSE_MULTIPLY: {
            gk_int_t times;
            if (!gk_obj_get_int_maybe(rhs_in, &times)) {
                return GK_OBJ_NULL;
            }
            // Zero and negative counts give the empty tuple, so the length computation below sees
            // only positive factors.
            if (times <= 0 || lhs->len == 0) {
                return gk_const_empty_tuple;
            }
            size_t len = gk_seq_multiply_len(lhs->len, times);
            gk_obj_tuple_t *result = gk_obj_cast<gk_obj_tuple_t>(gk_obj_new_tuple(len, nullptr));
            gk_seq_multiply(lhs->items, sizeof(gk_obj_t), lhs->len, times, result->items);
            return GK_OBJ_FROM_PTR(result);
        }
        case GK_BINARY_OP_EQUAL:
        case GK_BINARY_OP_LESS:
        case GK_BINARY_OP_LESS_EQUAL:
        case GK_BINARY_OP_MORE:
        case GK_BINARY_OP_MORE_EQUAL: {
            // FIXME: instances of classes derived from tuple compare through
            // their native base once the class machinery exists.
            if (!gk_obj_is_tuple_compatible(rhs_in)) {
                return GK_OBJ_NULL;
            }
            gk_obj_tuple_t *rhs = gk_obj_cast<gk_obj_tuple_t>(rhs_in);
            return gk_obj_new_bool(gk_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return GK_OBJ_NULL;
    }
}

// A sentinel `value` marks a read; null (delete) or any other value (store) is refused.
gk_obj_t gk_obj_tuple_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    if (value != GK_OBJ_SENTINEL) {
        return GK_OBJ_NULL; // immutable
    }
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    if (gk_obj_is_exact_type(index, &gk_type_slice)) {
        gk_bound_slice_t slice;
        if (!gk_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            gk_raise_NotImplementedError(GK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3], start is 1 and stop is 3, so two items are copied from items
        // + 1, giving (20, 30). Equal bounds give the shared empty tuple. The subtraction is
        // unsigned and relies on start <= stop.
        return gk_obj_new_tuple(slice.stop - slice.start, self->items + slice.start);
    }
    // The returned position is used with no further check, so range errors have to be raised
    // inside gk_get_index.
    size_t i = gk_get_index(gk_obj_get_type(self_in), self->len, index, false);
    return self->items[i];
}

// ---------------------------------------------------------------------------
// Iteration: the iterator fits an iteration buffer.

namespace {

// gk_obj_tuple_getiter writes the iterator over the caller's buffer; a larger iterator would
// overrun it, so growth must fail to compile.
static_assert(sizeof(gk_obj_tuple_it_t) <= sizeof(gk_obj_iter_buf_t));

// `cur` stays at the length once the items run out, so further calls keep answering the stop
// marker.
gk_obj_t tuple_it_iternext(gk_obj_t self_in) {
    gk_obj_tuple_it_t *self = gk_obj_cast<gk_obj_tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return GK_OBJ_STOP_ITERATION;
}

} // namespace

// With this flag the iter slot holds the step function itself, and the object serves as its own
// iterator.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_tuple_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, tuple_it_iternext);

namespace {

gk_obj_t tuple_count(gk_obj_t self_in, gk_obj_t value) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(self_in);
    return gk_seq_count_obj(self->items, self->len, value);
}
GK_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// args[0] is the tuple and args[1] the value sought; the limits of 2 to 4 arguments count the
// tuple, leaving room for an optional start and stop.
gk_obj_t tuple_index(size_t n_args, const gk_obj_t *args) {
    gk_obj_tuple_t *self = gk_obj_cast<gk_obj_tuple_t>(args[0]);
    return gk_seq_index_obj(self->items, self->len, n_args, args);
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

const gk_rom_map_elem_t tuple_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_count), GK_ROM_PTR(&tuple_count_obj)},
    {GK_ROM_QSTR(GK_QSTR_index), GK_ROM_PTR(&tuple_index_obj)},
};
GK_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

} // namespace

// Nothing is allocated: the iterator is built in `iter_buf`, which must be non-null and outlive
// the iteration. The address of this function also identifies tuple-compatible types, so wrapping
// or replacing it in a type's slot changes what gk_obj_is_tuple_compatible answers.
gk_obj_t gk_obj_tuple_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    gk_obj_tuple_it_t *it = reinterpret_cast<gk_obj_tuple_it_t *>(iter_buf);
    it->base.type = &gk_type_tuple_it;
    it->tuple = gk_obj_cast<gk_obj_tuple_t>(self_in);
    it->cur = 0;
    return GK_OBJ_FROM_PTR(it);
}

// Equality consults the tuple type for other tuple-compatible types too
// (named tuples, attribute tuples); the subscr slot never keeps a slice index.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_tuple, GK_QSTR_tuple,
    GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | GK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE | GK_TYPE_FLAG_PRINT_JSON,
    make_new, gk_obj_tuple_make_new,
    print, gk_obj_tuple_print,
    unary_op, gk_obj_tuple_unary_op,
    binary_op, gk_obj_tuple_binary_op,
    subscr, gk_obj_tuple_subscr,
    iter, gk_obj_tuple_getiter,
    locals_dict, &tuple_locals_dict);

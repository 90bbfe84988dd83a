// Sets and frozensets (see objset.h).
//
// Operations that walk the receiver's table while calling user code (the
// lookups in another set may run __eq__) walk it by slot index and re-read
// the table on every step.
#include "py/objset.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/objrange.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_set_t *as_set(gk_obj_t o) {
    return gk_obj_cast<gk_obj_set_t>(o);
}

// Exact types only. Anything else, even if it behaves like a set, is treated as a plain iterable
// by as_set_argument and declined by the operators in set_binary_op.
bool is_set_or_frozenset(gk_obj_t o) {
    return gk_obj_is_exact_type(o, &gk_type_set) || gk_obj_is_exact_type(o, &gk_type_frozenset);
}

// The type given here is what later tells a set from a frozenset; the record and its table have
// the same layout for both. `n` is the room to start with, not a count of elements.
gk_obj_set_t *set_new_of_type(const gk_obj_type_t *type, size_t n) {
    gk_obj_set_t *set = gk_obj_malloc(gk_obj_set_t, type);
    gk_set_init(&set->set, n);
    return set;
}

// The next element at or after *cursor (advanced past it), or null.
gk_obj_t set_iter_next(gk_obj_set_t *set, size_t *cursor) {
    // The cursor is a slot index, not a count of elements. With slots 1 and 4 of 5 filled, the
    // calls return slot 1 (cursor 2), slot 4 (cursor 5) and then null. Elements come in table
    // order, not in the order they were added.
    for (size_t pos = *cursor; pos < set->set.alloc; pos++) {
        if (gk_set_slot_is_filled(&set->set, pos)) {
            *cursor = pos + 1;
            return set->set.table[pos];
        }
    }
    *cursor = set->set.alloc;
    return GK_OBJ_NULL;
}

// The lookup yields the stored element or null. It may call the elements' __eq__, so a caller must
// not hold on to a table pointer across it.
bool set_contains(gk_obj_set_t *set, gk_obj_t item) {
    return gk_set_lookup(&set->set, item, GK_MAP_LOOKUP) != GK_OBJ_NULL;
}

// How many distinct elements an iterable yields, for the built-in
// collections that say so without running user code (sets, dicts, ranges);
// 0 for any other. A list may repeat its items, so its length could size a
// table far beyond the set it makes.
size_t distinct_length(gk_obj_t iterable) {
    if (is_set_or_frozenset(iterable)) {
        return as_set(iterable)->set.used;
    }
    if (gk_obj_is_exact_type(iterable, &gk_type_dict)) {
        return gk_obj_dict_len(iterable);
    }
    if (gk_obj_is_exact_type(iterable, &gk_type_range)) {
        gk_obj_t length = gk_obj_len_maybe(iterable);
        return length != GK_OBJ_NULL && gk_obj_is_small_int(length) ? GK_OBJ_SMALL_INT_VALUE(length) : 0;
    }
    return 0;
}

// Elements gathered before an empty set of unknown size takes its first
// table: as many as the small tables hold (py/map.cpp), which fill
// completely before they grow.
constexpr size_t gathered_max = 12;

// Fills an empty set without a table from a generator, whose length is
// unknown: up to gathered_max elements are first gathered on the machine
// stack, which the collector scans, and the set takes one table for them,
// so a set of up to 12 elements is allocated once instead of growing 4, 8,
// 12. The table is sized for every element gathered: repeated ones merely
// leave room (a table of at most 12 slots). Only small ints and strings are
// gathered, whose hashing and comparison run no user code, so the
// generator and the elements' methods run in the order one-by-one adding
// runs them; the first other element ends the gathering and is added after
// the gathered ones. An exception from the generator leaves the set with
// the elements it yielded before. False when the generator ran out.
// Apart from set_add_iterable, so that the buffer's frame is gone before
// the remaining elements are added.
[[gnu::noinline]] bool add_gathered(gk_obj_set_t *set, gk_obj_t iter) {
    // Read after a raise, so kept in memory (see nlr.h).
    volatile gk_obj_t gathered[gathered_max];
    volatile size_t n = 0;
    bool more = true;
    gk_obj_t other = GK_OBJ_NULL;
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        while (n < gathered_max) {
            gk_obj_t item = gk_iternext(iter);
            if (item == GK_OBJ_STOP_ITERATION) {
                more = false;
                break;
            }
            if (!gk_obj_is_small_int(item) && !gk_obj_is_str(item)) {
                other = item;
                break;
            }
            gathered[n] = item;
            n = n + 1;
        }
        nlr_pop();
    }
    size_t count = n;
    gk_set_reserve(&set->set, count);
    for (size_t i = 0; i < count; i++) {
        gk_set_lookup(&set->set, gathered[i], GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (other != GK_OBJ_NULL) {
        gk_set_lookup(&set->set, other, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return more;
}

// Adds every element of an iterable. An empty set about to take a known
// number of distinct elements grows once (into a set that has elements the
// new ones may be there already, and need no room); one filled by a
// generator starts with add_gathered.
void set_add_iterable(gk_obj_set_t *set, gk_obj_t iterable) {
    if (set->set.used == 0) {
        gk_set_reserve(&set->set, distinct_length(iterable));
    }
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(iterable, &iter_buf);
    if (set->set.alloc == 0 && gk_obj_is_exact_type(iter, &gk_type_gen_instance) && !add_gathered(set, iter)) {
        return;
    }
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_set_lookup(&set->set, item, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Applies a lookup kind to every element of an iterable.
void set_apply_iterable(gk_obj_set_t *set, gk_obj_t iterable, gk_map_lookup_kind_t kind) {
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(iterable, &iter_buf);
    gk_obj_t item;
    // The kind decides the operation: add-if-missing makes a union, remove-if-found a difference,
    // and the toggling kind a symmetric difference. Changes are made as items arrive, so if the
    // iterable raises halfway, those already made stay.
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        gk_set_lookup(&set->set, item, kind);
    }
}

// Copies slot by slot, without hashing or comparing any element. That works only because the new
// table has the same number of slots, so each element is already where a lookup will expect it.
// The elements themselves are shared, not copied.
gk_obj_t set_copy_as(gk_obj_t self_in, const gk_obj_type_t *type) {
    gk_obj_set_t *self = as_set(self_in);
    gk_obj_set_t *copy = set_new_of_type(type, self->set.alloc);
    copy->set.used = self->set.used;
    // With 5 slots, 5 + 1 = 6 words are copied; with 4 slots, just 4. An empty table has nothing
    // to copy.
    if (self->set.alloc != 0) {
        // Odd-sized tables carry their probe bound in one more slot.
        memcpy(copy->set.table, self->set.table, (self->set.alloc + (self->set.alloc & 1)) * sizeof(gk_obj_t));
    }
    return GK_OBJ_FROM_PTR(copy);
}

// Keeps the receiver's type. The methods that start from this copy therefore return a frozenset
// for a frozenset and a set for a set.
gk_obj_t set_copy(gk_obj_t self_in) {
    return set_copy_as(self_in, gk_obj_get_type(self_in));
}

} // namespace

gk_obj_t gk_obj_new_set(size_t n, const gk_obj_t *items) {
    gk_obj_set_t *set = set_new_of_type(&gk_type_set, 0);
    gk_set_reserve(&set->set, n);
    for (size_t i = 0; i < n; i++) {
        gk_set_lookup(&set->set, items[i], GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return GK_OBJ_FROM_PTR(set);
}

void gk_obj_set_store(gk_obj_t self, gk_obj_t item) {
    gk_set_lookup(&as_set(self)->set, item, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

namespace {

gk_obj_t set_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(0, 1, false));
    gk_obj_set_t *set = set_new_of_type(type, 0);
    if (n_args == 1) {
        set_add_iterable(set, args[0]);
    }
    return GK_OBJ_FROM_PTR(set);
}

// ---------------------------------------------------------------------------
// Methods.

gk_obj_t set_add(gk_obj_t self_in, gk_obj_t item) {
    gk_obj_set_store(self_in, item);
    return gk_const_none;
}

gk_obj_t set_clear(gk_obj_t self_in) {
    gk_set_clear(&as_set(self_in)->set);
    return gk_const_none;
}

// Unlike set_remove, ignores the result of the lookup, so an absent item is no error.
gk_obj_t set_discard(gk_obj_t self_in, gk_obj_t item) {
    gk_set_lookup(&as_set(self_in)->set, item, GK_MAP_LOOKUP_REMOVE_IF_FOUND);
    return gk_const_none;
}

gk_obj_t set_remove(gk_obj_t self_in, gk_obj_t item) {
    // One lookup both removes the item and reports whether it was there; the item itself becomes
    // the argument of the KeyError.
    if (gk_set_lookup(&as_set(self_in)->set, item, GK_MAP_LOOKUP_REMOVE_IF_FOUND) == GK_OBJ_NULL) {
        gk_raise_type_arg(&gk_type_KeyError, item);
    }
    return gk_const_none;
}

gk_obj_t set_pop(gk_obj_t self_in) {
    // Which element goes is decided by the table, not by age. Null means that the set was empty.
    gk_obj_t item = gk_set_remove_first(&as_set(self_in)->set);
    if (item == GK_OBJ_NULL) {
        gk_raise_msg_varg(&gk_type_KeyError, GK_ERROR_TEXT("pop from empty %q"), (qstr)GK_QSTR_set);
    }
    return item;
}

// Removes the elements of each iterable from `target`; an iterable that is
// `self` itself empties it.
void difference_into(gk_obj_t self_in, gk_obj_set_t *target, size_t n, const gk_obj_t *others) {
    for (size_t i = 0; i < n; i++) {
        // Compared with the receiver, not with `target`, because set_difference passes a copy as
        // target. For an in-place update the two are the same set, and walking it while removing
        // its elements would change the table under the iterator. Clearing gives the same result
        // without a walk.
        if (others[i] == self_in) {
            gk_set_clear(&target->set);
        } else {
            set_apply_iterable(target, others[i], GK_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
}

// args[0] is the receiver and the rest are the iterables to take away. With none of them the
// result is a plain copy, and the receiver is never changed.
gk_obj_t set_difference(size_t n_args, const gk_obj_t *args) {
    gk_obj_t result = set_copy(args[0]);
    difference_into(args[0], as_set(result), n_args - 1, args + 1);
    return result;
}

gk_obj_t set_difference_update(size_t n_args, const gk_obj_t *args) {
    difference_into(args[0], as_set(args[0]), n_args - 1, args + 1);
    return gk_const_none;
}

// The elements of `other` that are in self, as a new set of self's type.
gk_obj_t intersect(gk_obj_t self_in, gk_obj_t other) {
    // A set shares all its elements with itself, so a copy is the answer and no lookups are
    // needed. It is still a new object, which the caller may change freely.
    if (other == self_in) {
        return set_copy(self_in);
    }
    gk_obj_set_t *self = as_set(self_in);
    gk_obj_set_t *result = set_new_of_type(self->base.type, 0);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(other, &iter_buf);
    gk_obj_t item;
    // Walks `other` and looks each item up in self, so `other` may be any iterable and may repeat
    // items. The result keeps the object that came from `other`, not the equal one stored in self.
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        if (set_contains(self, item)) {
            gk_set_lookup(&result->set, item, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return GK_OBJ_FROM_PTR(result);
}

gk_obj_t set_intersection(gk_obj_t self_in, gk_obj_t other) {
    return intersect(self_in, other);
}

gk_obj_t set_intersection_update(gk_obj_t self_in, gk_obj_t other) {
    if (other != self_in) {
        gk_obj_t result = intersect(self_in, other);
        // Takes over the result's table by copying the set structure, so self stays the same
        // object and other references to it see the change. Both records share that table from
        // here on, which is fine only because `result` is not used again.
        as_set(self_in)->set = as_set(result)->set;
    }
    return gk_const_none;
}

// Stops at the first shared item, so an iterator passed as `other` may be left partly used. A set
// is disjoint from itself only when it is empty.
gk_obj_t set_isdisjoint(gk_obj_t self_in, gk_obj_t other) {
    gk_obj_set_t *self = as_set(self_in);
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(other, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        if (set_contains(self, item)) {
            return gk_const_false;
        }
    }
    return gk_const_true;
}

// Every element of `subset` is in `superset` (both sets).
// Comparing sets of frozensets compares those in turn: the nesting is the
// data's, so the depth is checked.
bool is_subset(gk_obj_set_t *subset, gk_obj_set_t *superset) {
    gk_cstack_check();
    size_t cursor = 0;
    gk_obj_t item;
    while ((item = set_iter_next(subset, &cursor)) != GK_OBJ_NULL) {
        if (!set_contains(superset, item)) {
            return false;
        }
    }
    return true;
}

// A set for an argument that may be any iterable; `temporary` tells whether
// it was made here (and may be freed afterwards).
gk_obj_set_t *as_set_argument(gk_obj_t other, bool *temporary) {
    *temporary = !is_set_or_frozenset(other);
    if (!*temporary) {
        return as_set(other);
    }
    gk_obj_set_t *set = set_new_of_type(&gk_type_set, 0);
    set_add_iterable(set, other);
    return set;
}

// Counterpart of as_set_argument, called with the flag it set. A set that belongs to the caller is
// left untouched; one made for the call is emptied first and then its record is freed.
void release_set_argument(gk_obj_set_t *set, bool temporary) {
    if (temporary) {
        gk_set_clear(&set->set);
        m_free(set);
    }
}

// Elements of self are looked up in `other`, which is why an iterable must become a set first: {1,
// 2}.issubset([2, 1, 1]) is true.
gk_obj_t set_issubset(gk_obj_t self_in, gk_obj_t other_in) {
    bool temporary;
    gk_obj_set_t *other = as_set_argument(other_in, &temporary);
    bool result = is_subset(as_set(self_in), other);
    release_set_argument(other, temporary);
    return gk_obj_new_bool(result);
}

gk_obj_t set_issuperset(gk_obj_t self_in, gk_obj_t other_in) {
    bool temporary;
    gk_obj_set_t *other = as_set_argument(other_in, &temporary);
    // The same test with the roles swapped: the elements of `other` are walked and looked up in
    // self.
    bool result = is_subset(other, as_set(self_in));
    release_set_argument(other, temporary);
    return gk_obj_new_bool(result);
}

// Toggles every distinct element of `other` in `set`: an iterable that repeats
// an element toggles it once, and a set toggled by itself becomes empty.
void toggle_elements(gk_obj_set_t *set, gk_obj_t other) {
    // Without this test the set would be walked while its own elements were being removed.
    if (other == GK_OBJ_FROM_PTR(set)) {
        gk_set_clear(&set->set);
        return;
    }
    bool temporary;
    gk_obj_set_t *distinct = as_set_argument(other, &temporary);
    // Toggling [2, 2] item by item in {1} would add 2 and then remove it again; through `distinct`
    // it is toggled once and gives {1, 2}. `distinct` is never `set` itself here, so the table
    // being walked is not the one being changed.
    set_apply_iterable(set, GK_OBJ_FROM_PTR(distinct), GK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    release_set_argument(distinct, temporary);
}

gk_obj_t set_symmetric_difference(gk_obj_t self_in, gk_obj_t other) {
    gk_obj_t result = set_copy(self_in);
    // For a set combined with itself the copy is passed as both arguments, so the identity test in
    // toggle_elements fires and the result is empty. Passing self_in would miss that test, as the
    // copy is a different object.
    toggle_elements(as_set(result), other == self_in ? result : other);
    return result;
}

gk_obj_t set_symmetric_difference_update(gk_obj_t self_in, gk_obj_t other) {
    toggle_elements(as_set(self_in), other);
    return gk_const_none;
}

// A new set of self's type holding self's elements and other's, its table
// sized once for both.
gk_obj_t set_union(gk_obj_t self_in, gk_obj_t other) {
    gk_obj_set_t *self = as_set(self_in);
    size_t extra = other == self_in ? 0 : distinct_length(other);
    if (extra == 0) {
        gk_obj_t result = set_copy(self_in);
        set_add_iterable(as_set(result), other);
        return result;
    }
    gk_obj_set_t *result = set_new_of_type(self->base.type, 0);
    gk_set_reserve(&result->set, self->set.used + extra);
    size_t cursor = 0;
    gk_obj_t item;
    while ((item = set_iter_next(self, &cursor)) != GK_OBJ_NULL) {
        gk_set_lookup(&result->set, item, GK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    set_add_iterable(result, other);
    return GK_OBJ_FROM_PTR(result);
}

gk_obj_t set_update(size_t n_args, const gk_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        set_add_iterable(as_set(args[0]), args[i]);
    }
    return gk_const_none;
}

// ---------------------------------------------------------------------------
// Slots.

void set_print(const gk_print_t *print, gk_obj_t self_in, gk_print_kind_t kind) {
    gk_obj_set_t *self = as_set(self_in);
    bool frozen = self->base.type == &gk_type_frozenset;
    // Empty sets are spelled out because "{}" would read as an empty dict.
    if (self->set.used == 0) {
        gk_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    // A frozenset is printed as a call around the braces, as in frozenset({1, 2}).
    if (frozen) {
        gk_print_str(print, "frozenset(");
    }
    gk_print_str(print, "{");
    size_t cursor = 0;
    bool first = true;
    gk_obj_t item;
    while ((item = set_iter_next(self, &cursor)) != GK_OBJ_NULL) {
        if (!first) {
            gk_print_str(print, ", ");
        }
        first = false;
        // Elements are always shown in repr form, whatever kind was asked for the set, so a str
        // keeps its quotes.
        gk_obj_print_helper(print, item, PRINT_REPR);
    }
    gk_print_str(print, "}");
    if (frozen) {
        gk_print_str(print, ")");
    }
}

gk_obj_t set_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    gk_obj_set_t *self = as_set(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(self->set.used != 0);
        case GK_UNARY_OP_LEN:
            return GK_OBJ_NEW_SMALL_INT(self->set.used);
        case GK_UNARY_OP_HASH: {
            if (self->base.type != &gk_type_frozenset) {
                return GK_OBJ_NULL;
            }
            // A fixed starting value plus the elements' hashes, wrapping
            // (elements may be frozensets nested to any depth).
            gk_cstack_check();
            gk_uint_t hash = (gk_uint_t)&gk_type_frozenset;
            size_t cursor = 0;
            gk_obj_t item;
            while ((item = set_iter_next(self, &cursor)) != GK_OBJ_NULL) {
                hash += gk_obj_hash_uint32(item);
            }
            return GK_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return GK_OBJ_NULL;
    }
}

gk_obj_t set_binary_op(gk_binary_op_t op, gk_obj_t lhs_in, gk_obj_t rhs_in) {
    gk_obj_set_t *lhs = as_set(lhs_in);
    if (op == GK_BINARY_OP_CONTAINS) {
        return gk_obj_new_bool(set_contains(lhs, rhs_in));
    }
    if (!is_set_or_frozenset(rhs_in)) {
        return GK_OBJ_NULL;
    }
    gk_obj_set_t *rhs = as_set(rhs_in);
    bool in_place = lhs->base.type == &gk_type_set;
    switch (op) {
        case GK_BINARY_OP_LESS:
            return gk_obj_new_bool(lhs->set.used != rhs->set.used && is_subset(lhs, rhs));
        case GK_BINARY_OP_MORE:
            return gk_obj_new_bool(lhs->set.used != rhs->set.used && is_subset(rhs, lhs));
        case GK_BINARY_OP_EQUAL:
            return gk_obj_new_bool(lhs->set.used == rhs->set.used && is_subset(lhs, rhs));
        case GK_BINARY_OP_LESS_EQUAL:
            return gk_obj_new_bool(is_subset(lhs, rhs));
        case GK_BINARY_OP_MORE_EQUAL:
            return gk_obj_new_bool(is_subset(rhs, lhs));
        case GK_BINARY_OP_OR:
            return set_union(lhs_in, rhs_in);
        case GK_BINARY_OP_XOR:
            return set_symmetric_difference(lhs_in, rhs_in);
        case GK_BINARY_OP_AND:
            return intersect(lhs_in, rhs_in);
        case GK_BINARY_OP_SUBTRACT: {
            gk_obj_t args[2] = {lhs_in, rhs_in};
            return set_difference(2, args);
        }
        // In place for a set; a frozenset declines, so the plain operator
        // makes a new object.
        case GK_BINARY_OP_INPLACE_OR:
            if (!in_place) {
                return GK_OBJ_NULL;
            }
            set_add_iterable(lhs, rhs_in);
            return lhs_in;
        case GK_BINARY_OP_INPLACE_XOR:
            if (!in_place) {
                return GK_OBJ_NULL;
            }
            set_symmetric_difference_update(lhs_in, rhs_in);
            return lhs_in;
        case GK_BINARY_OP_INPLACE_AND:
            if (!in_place) {
                return GK_OBJ_NULL;
            }
            set_intersection_update(lhs_in, rhs_in);
            return lhs_in;
        case GK_BINARY_OP_INPLACE_SUBTRACT:
            if (!in_place) {
                return GK_OBJ_NULL;
            }
            difference_into(lhs_in, lhs, 1, &rhs_in);
            return lhs_in;
        default:
            return GK_OBJ_NULL;
    }
}

// Points at the live set rather than a snapshot, so changes made during the iteration affect what
// is still to come; if the table is rebuilt, elements may be skipped or met again.
struct set_it_t {
    gk_obj_base_t base;
    gk_obj_set_t *set;
    size_t cursor;
};
// set_getiter lays this record over the caller's buffer, so it must not outgrow it.
static_assert(sizeof(set_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t set_it_iternext(gk_obj_t self_in) {
    set_it_t *self = gk_obj_cast<set_it_t>(self_in);
    gk_obj_t item = set_iter_next(self->set, &self->cursor);
    // set_iter_next marks the end with null, the iterator protocol with its own stop value.
    return item == GK_OBJ_NULL ? GK_OBJ_STOP_ITERATION : item;
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_set_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, set_it_iternext);

// Allocates nothing: the iterator lives in iter_buf, which must stay valid until the iteration is
// over.
gk_obj_t set_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    set_it_t *it = reinterpret_cast<set_it_t *>(iter_buf);
    it->base.type = &gk_type_set_it;
    it->set = as_set(self_in);
    it->cursor = 0;
    return GK_OBJ_FROM_PTR(it);
}

GK_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);
GK_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);
GK_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);
GK_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);
// The minimum of 1 is the receiver alone, so s.difference() is allowed and returns a copy.
GK_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);
GK_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);
GK_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);
GK_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);
GK_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);
GK_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
GK_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);
GK_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);
GK_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);
GK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);
GK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);
GK_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);
GK_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

const gk_rom_map_elem_t set_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_add), GK_ROM_PTR(&set_add_obj)},
    {GK_ROM_QSTR(GK_QSTR_clear), GK_ROM_PTR(&set_clear_obj)},
    {GK_ROM_QSTR(GK_QSTR_copy), GK_ROM_PTR(&set_copy_obj)},
    {GK_ROM_QSTR(GK_QSTR_discard), GK_ROM_PTR(&set_discard_obj)},
    {GK_ROM_QSTR(GK_QSTR_difference), GK_ROM_PTR(&set_difference_obj)},
    {GK_ROM_QSTR(GK_QSTR_difference_update), GK_ROM_PTR(&set_difference_update_obj)},
    {GK_ROM_QSTR(GK_QSTR_intersection), GK_ROM_PTR(&set_intersection_obj)},
    {GK_ROM_QSTR(GK_QSTR_intersection_update), GK_ROM_PTR(&set_intersection_update_obj)},
    {GK_ROM_QSTR(GK_QSTR_isdisjoint), GK_ROM_PTR(&set_isdisjoint_obj)},
    {GK_ROM_QSTR(GK_QSTR_issubset), GK_ROM_PTR(&set_issubset_obj)},
    {GK_ROM_QSTR(GK_QSTR_issuperset), GK_ROM_PTR(&set_issuperset_obj)},
    {GK_ROM_QSTR(GK_QSTR_pop), GK_ROM_PTR(&set_pop_obj)},
    {GK_ROM_QSTR(GK_QSTR_remove), GK_ROM_PTR(&set_remove_obj)},
    {GK_ROM_QSTR(GK_QSTR_symmetric_difference), GK_ROM_PTR(&set_symmetric_difference_obj)},
    {GK_ROM_QSTR(GK_QSTR_symmetric_difference_update), GK_ROM_PTR(&set_symmetric_difference_update_obj)},
    {GK_ROM_QSTR(GK_QSTR_union), GK_ROM_PTR(&set_union_obj)},
    {GK_ROM_QSTR(GK_QSTR_update), GK_ROM_PTR(&set_update_obj)},
    {GK_ROM_QSTR(GK_QSTR___contains__), GK_ROM_PTR(&gk_op_contains_obj)},
};
GK_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Holds only the methods that leave the receiver unchanged. A method that changes it must not be
// added here: set_add and its kind do not check the type themselves, and the hash of a frozenset
// relies on its elements staying the same.
const gk_rom_map_elem_t frozenset_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_copy), GK_ROM_PTR(&set_copy_obj)},
    {GK_ROM_QSTR(GK_QSTR_difference), GK_ROM_PTR(&set_difference_obj)},
    {GK_ROM_QSTR(GK_QSTR_intersection), GK_ROM_PTR(&set_intersection_obj)},
    {GK_ROM_QSTR(GK_QSTR_isdisjoint), GK_ROM_PTR(&set_isdisjoint_obj)},
    {GK_ROM_QSTR(GK_QSTR_issubset), GK_ROM_PTR(&set_issubset_obj)},
    {GK_ROM_QSTR(GK_QSTR_issuperset), GK_ROM_PTR(&set_issuperset_obj)},
    {GK_ROM_QSTR(GK_QSTR_symmetric_difference), GK_ROM_PTR(&set_symmetric_difference_obj)},
    {GK_ROM_QSTR(GK_QSTR_union), GK_ROM_PTR(&set_union_obj)},
    {GK_ROM_QSTR(GK_QSTR___contains__), GK_ROM_PTR(&gk_op_contains_obj)},
};
GK_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

} // namespace

// Equality is also answered for the other of the two set types, which is what the flag on both
// types is for.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_set, GK_QSTR_set, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, &set_locals_dict);

// Uses the same slot functions as the set type. The two part ways only where a function tests
// base.type, in printing, hashing and the in-place operators, and in their method tables.
GK_DEFINE_CONST_OBJ_TYPE(gk_type_frozenset, GK_QSTR_frozenset, GK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, &frozenset_locals_dict);

// `collections.deque` (see objdeque.h for the ring-buffer invariant).
#include "py/objdeque.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

gk_obj_deque_t *as_deque(gk_obj_t o) {
    return gk_obj_cast<gk_obj_deque_t>(o);
}

// Adding alloc before the subtraction keeps the unsigned sum from going below zero once i_put has
// wrapped behind i_get. With alloc 4, i_get 3 and i_put 1 the length is (1 + 4 - 3) % 4 = 2.
size_t deque_len(const gk_obj_deque_t *self) {
    return (self->i_put + self->alloc - self->i_get) % self->alloc;
}

size_t next_index(const gk_obj_deque_t *self, size_t i) {
    return i + 1 == self->alloc ? 0 : i + 1;
}

size_t prev_index(const gk_obj_deque_t *self, size_t i) {
    return i == 0 ? self->alloc - 1 : i - 1;
}

[[noreturn]] void raise_full() {
    gk_raise_IndexError(GK_ERROR_TEXT("full"));
}

// Writes at i_put and then advances it. On a full ring the oldest slot is given up first: with
// alloc 4, i_get 0 and i_put 3, new_put is 0, so i_get moves to 1, the item lands in slot 3 and
// the length stays 3.
gk_obj_t deque_append(gk_obj_t self_in, gk_obj_t item) {
    gk_obj_deque_t *self = as_deque(self_in);
    size_t new_put = next_index(self, self->i_put);
    if (new_put == self->i_get) {
        if (self->flags & GK_DEQUE_FLAG_RAISE_ON_FULL) {
            raise_full();
        }
        // Drop the oldest item; with maxlen 0 nothing is kept at all.
        self->items[self->i_get] = GK_OBJ_NULL;
        self->i_get = next_index(self, self->i_get);
        if (self->alloc == 1) {
            return gk_const_none;
        }
    }
    self->items[self->i_put] = item;
    self->i_put = new_put;
    return gk_const_none;
}

// Mirror of deque_append: i_get steps back and the item goes into the slot it reaches. With alloc
// 4, i_get 0 and i_put 3, new_get is 3, so i_put retreats to 2, dropping the newest item, and slot
// 3 becomes the front.
gk_obj_t deque_appendleft(gk_obj_t self_in, gk_obj_t item) {
    gk_obj_deque_t *self = as_deque(self_in);
    size_t new_get = prev_index(self, self->i_get);
    if (new_get == self->i_put) {
        if (self->flags & GK_DEQUE_FLAG_RAISE_ON_FULL) {
            raise_full();
        }
        // With a single slot both indices stay at 0, so the deque looks full and empty at once.
        // Returning here keeps the item from being stored outside the live range.
        if (self->alloc == 1) {
            return gk_const_none;
        }
        // Drop the newest item.
        self->i_put = prev_index(self, self->i_put);
        self->items[self->i_put] = GK_OBJ_NULL;
    }
    self->items[new_get] = item;
    self->i_get = new_get;
    return gk_const_none;
}

gk_obj_t deque_extend(gk_obj_t self_in, gk_obj_t iterable) {
    gk_obj_iter_buf_t iter_buf;
    gk_obj_t iter = gk_getiter(iterable, &iter_buf);
    gk_obj_t item;
    while ((item = gk_iternext(iter)) != GK_OBJ_STOP_ITERATION) {
        // Going through deque_append applies the full-deque rule to each item. If it raises
        // partway, the items already added stay.
        deque_append(self_in, item);
    }
    return gk_const_none;
}

[[noreturn]] void raise_empty() {
    gk_raise_IndexError(GK_ERROR_TEXT("empty"));
}

gk_obj_t deque_pop(gk_obj_t self_in) {
    gk_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    // i_put names the next free slot, so the newest item sits one step before it.
    self->i_put = prev_index(self, self->i_put);
    gk_obj_t item = self->items[self->i_put];
    // Clearing the slot keeps the ring from holding a reference to an item it no longer contains.
    self->items[self->i_put] = GK_OBJ_NULL;
    return item;
}

gk_obj_t deque_popleft(gk_obj_t self_in) {
    gk_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    gk_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = GK_OBJ_NULL;
    self->i_get = next_index(self, self->i_get);
    return item;
}

gk_obj_t deque_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(2, 3, false));
    gk_int_t maxlen = gk_obj_get_int(args[1]);
    if (maxlen < 0) {
        gk_raise_ValueError(nullptr);
    }
    gk_obj_deque_t *self = gk_obj_malloc(gk_obj_deque_t, type);
    self->alloc = (size_t)maxlen + 1;
    // m_new checks alloc * word size, so a huge maxlen raises MemoryError.
    self->items = m_new(gk_obj_t, self->alloc);
    if (n_args > 2) {
        self->flags = (uint32_t)gk_obj_get_int(args[2]);
    }
    // The flags must be set before this call, because they decide what an oversized iterable does.
    // Items 1, 2, 3, 4 with maxlen 2 leave 3 and 4, or raise IndexError when bit 0 is set.
    deque_extend(GK_OBJ_FROM_PTR(self), args[0]);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t deque_unary_op(gk_unary_op_t op, gk_obj_t self_in) {
    gk_obj_deque_t *self = as_deque(self_in);
    switch (op) {
        case GK_UNARY_OP_BOOL:
            return gk_obj_new_bool(self->i_get != self->i_put);
        case GK_UNARY_OP_LEN:
            return GK_OBJ_NEW_SMALL_INT(deque_len(self));
        default:
            return GK_OBJ_NULL;
    }
}

// One handler for loads and stores: the sentinel as value asks for a read, anything else but null
// is stored. The index counts from the oldest item, so with alloc 4 and i_get 3, index 2 is slot
// (3 + 2) % 4 = 1.
gk_obj_t deque_subscr(gk_obj_t self_in, gk_obj_t index, gk_obj_t value) {
    if (value == GK_OBJ_NULL) {
        return GK_OBJ_NULL; // deletion is unsupported
    }
    gk_obj_deque_t *self = as_deque(self_in);
    index = gk_obj_index_value(self->base.type, index);
    size_t i = gk_get_index(self->base.type, deque_len(self), index, false);
    size_t position = (self->i_get + i) % self->alloc;
    if (value == GK_OBJ_SENTINEL) {
        return self->items[position];
    }
    self->items[position] = value;
    return gk_const_none;
}

// Keeps an offset from the front instead of a slot number. Length and i_get are read again at each
// step, so a change to the deque during iteration shifts which items are seen but never reads past
// the live range.
struct deque_it_t {
    gk_obj_base_t base;
    gk_obj_deque_t *deque;
    size_t offset;
};
// deque_getiter builds the iterator inside the caller's buffer, so it has to fit there.
static_assert(sizeof(deque_it_t) <= sizeof(gk_obj_iter_buf_t));

gk_obj_t deque_it_iternext(gk_obj_t self_in) {
    deque_it_t *self = gk_obj_cast<deque_it_t>(self_in);
    gk_obj_deque_t *deque = self->deque;
    if (self->offset >= deque_len(deque)) {
        return GK_OBJ_STOP_ITERATION;
    }
    return deque->items[(deque->i_get + self->offset++) % deque->alloc];
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_deque_it, GK_QSTR_iterator, GK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, deque_it_iternext);

gk_obj_t deque_getiter(gk_obj_t self_in, gk_obj_iter_buf_t *iter_buf) {
    deque_it_t *it = reinterpret_cast<deque_it_t *>(iter_buf);
    it->base.type = &gk_type_deque_it;
    it->deque = as_deque(self_in);
    it->offset = 0;
    return GK_OBJ_FROM_PTR(it);
}

GK_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);
GK_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);
GK_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
GK_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);
GK_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

const gk_rom_map_elem_t deque_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_append), GK_ROM_PTR(&deque_append_obj)},
    {GK_ROM_QSTR(GK_QSTR_appendleft), GK_ROM_PTR(&deque_appendleft_obj)},
    {GK_ROM_QSTR(GK_QSTR_extend), GK_ROM_PTR(&deque_extend_obj)},
    {GK_ROM_QSTR(GK_QSTR_pop), GK_ROM_PTR(&deque_pop_obj)},
    {GK_ROM_QSTR(GK_QSTR_popleft), GK_ROM_PTR(&deque_popleft_obj)},
};
GK_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

} // namespace

GK_DEFINE_CONST_OBJ_TYPE(gk_type_deque, GK_QSTR_deque, GK_TYPE_FLAG_NONE,
    make_new, deque_make_new,
    unary_op, deque_unary_op,
    subscr, deque_subscr,
    iter, deque_getiter,
    locals_dict, &deque_locals_dict);

// `collections.deque`: a bounded ring buffer (objdeque.cpp).
//
// `alloc` = maxlen + 1 slots, of which at most maxlen are in use: the deque
// is empty when i_get = i_put and full when advancing i_put would reach
// i_get. Slots outside the live range hold GK_OBJ_NULL. Flag bit 0 makes an
// addition to a full deque raise IndexError instead of dropping the item at
// the other end; the check comes before any index moves.
#pragma once

#include "py/obj.h"

struct gk_obj_deque_t {
    gk_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    gk_obj_t *items;
    uint32_t flags;
};

constexpr uint32_t GK_DEQUE_FLAG_RAISE_ON_FULL = 1;

extern const gk_obj_type_t gk_type_deque;

// The `range` type (objrange.cpp).
#pragma once

#include "py/obj.h"

extern const gk_obj_type_t gk_type_range;

// The range's iterator, which fits an iteration buffer: the next value is
// `cur` while it lies before `stop` in the direction of `step`.
struct gk_obj_range_it_t {
    gk_obj_base_t base;
    gk_int_t cur;
    gk_int_t stop;
    gk_int_t step;
};
extern const gk_obj_type_t gk_type_range_it;

// The next item of a range iterator when it is a small int whose successor
// is a machine word; null otherwise, for the iterator's own iternext slot
// (which ends the iteration, or makes a big int).
inline gk_obj_t gk_obj_range_it_next_small(gk_obj_range_it_t *it) {
    gk_int_t cur = it->cur, next;
    bool more = it->step > 0 ? cur < it->stop : cur > it->stop;
    if (!more || cur < GK_SMALL_INT_MIN || cur > GK_SMALL_INT_MAX || __builtin_add_overflow(cur, it->step, &next)) {
        return GK_OBJ_NULL;
    }
    it->cur = next;
    return GK_OBJ_NEW_SMALL_INT(cur);
}

// A range over machine words (step nonzero).
gk_obj_t gk_obj_new_range(gk_int_t start, gk_int_t stop, gk_int_t step);

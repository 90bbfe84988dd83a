// The set types `set` and `frozenset`: an object header around a gk_set_t
// (map.h). Both iterate in slot order. Only a frozenset is hashable; the
// in-place operators change a `set` and make a new object for a frozenset.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct gk_obj_set_t {
    gk_obj_base_t base;
    gk_set_t set;
};

// A new `set` of n items.
gk_obj_t gk_obj_new_set(size_t n, const gk_obj_t *items);
void gk_obj_set_store(gk_obj_t self, gk_obj_t item);

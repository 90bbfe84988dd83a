// The `slice` type and normalised slice bounds.
//
// A slice object holds three arbitrary objects (usually integers or None), as
// written in `a[start:stop:step]`. gk_obj_slice_indices turns them into
// machine integers for a sequence of a given length: after it, a positive
// step has 0 <= start, stop <= len and a negative step has
// -1 <= start, stop <= len - 1, so walking from start never leaves the
// sequence.
#pragma once

#include "py/obj.h"

struct gk_obj_slice_t {
    gk_obj_base_t base;
    gk_obj_t start;
    gk_obj_t stop;
    gk_obj_t step;
};

struct gk_bound_slice_t {
    gk_int_t start;
    gk_int_t stop;
    gk_int_t step;
};

extern const gk_obj_type_t gk_type_slice;

gk_obj_t gk_obj_new_slice(gk_obj_t start, gk_obj_t stop, gk_obj_t step);
// Normalises the slice against `length`; a zero step raises ValueError.
void gk_obj_slice_indices(gk_obj_t self, gk_int_t length, gk_bound_slice_t *result);

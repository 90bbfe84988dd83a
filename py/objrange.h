// The `range` type (objrange.cpp).
#pragma once

#include "py/obj.h"

extern const gk_obj_type_t gk_type_range;

// A range over machine words (step nonzero).
gk_obj_t gk_obj_new_range(gk_int_t start, gk_int_t stop, gk_int_t step);

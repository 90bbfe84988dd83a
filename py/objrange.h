// The `range` type (objrange.cpp).
#pragma once

#include "py/obj.h"

extern const gk_obj_type_t gk_type_range;

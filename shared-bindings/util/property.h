// Constant properties of native types: `KR_DEFINE_PROPERTY(x_obj, getter_obj,
// setter_obj)` with GK_ROM_NONE for an absent accessor. A type whose locals
// table holds properties needs GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, which
// tells attribute lookup to call them.
#pragma once

#include "py/obj.h"
#include "py/objtype.h"

#define KR_DEFINE_PROPERTY(var, getter, setter) \
    const gk_obj_property_t var = {{&gk_type_property}, {(getter), (setter), GK_ROM_NONE}}

// The native object behind a method's `self`.
#pragma once

#include "py/obj.h"

// `self` when its type is `type`, or the native part of an instance of a
// Python subclass of `type`, which must have been built (its __init__ called
// the base's); else TypeError "self must be of type <type>, not <its type>".
gk_obj_t kr_native_self(gk_obj_t self, const gk_obj_type_t *type);

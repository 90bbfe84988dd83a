// The type `type`: type records are objects too.
//
// Every type descriptor's header names gk_type_type. This record prints
// types as "<class '%q'>", answers their attributes from their dictionaries
// and calls make_new when a type is called; classes created at run time are
// built by the class machinery on top of it.
#pragma once

#include "py/obj.h"

// The type record behind a type object (the caller has checked it is one).
inline const gk_obj_type_t *gk_obj_as_type(gk_obj_t o) {
    return static_cast<const gk_obj_type_t *>(GK_OBJ_TO_PTR(o));
}
inline bool gk_obj_is_type_obj(gk_obj_t o) {
    return gk_obj_is_exact_type(o, &gk_type_type);
}
// True if `type` is `base` or derives from it through parent slots.
bool gk_obj_type_is_subclass(const gk_obj_type_t *type, const gk_obj_type_t *base);

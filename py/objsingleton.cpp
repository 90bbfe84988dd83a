// The singleton type: constant records that print their own name.
//
// Ellipsis and NotImplemented are the two members; they are compared by
// identity and never allocated.
#include "py/obj.h"

static void singleton_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_printf(print, "%q", gk_obj_cast<const gk_obj_singleton_t>(self)->name);
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_singleton, GK_QSTR_, GK_TYPE_FLAG_NONE, print, singleton_print);

const gk_obj_singleton_t gk_const_ellipsis_obj = {{&gk_type_singleton}, GK_QSTR_Ellipsis};
const gk_obj_singleton_t gk_const_notimplemented_obj = {{&gk_type_singleton}, GK_QSTR_NotImplemented};

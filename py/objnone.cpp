// The type of None. None is the immediate word 0x0e and has no record.
#include "py/obj.h"

static void none_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t kind) {
    gk_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

GK_DEFINE_CONST_OBJ_TYPE(gk_type_NoneType, GK_QSTR_NoneType, GK_TYPE_FLAG_PRINT_JSON, print, none_print);

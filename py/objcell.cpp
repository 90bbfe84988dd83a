// Cells: the box a variable lives in when an inner function captures it.
//
// A cell is one word of content after its header; null means the variable
// is unbound. The interpreter reads and writes the content directly, so the
// record is (base, obj) and nothing else.
#include "py/objfun.h"

GK_DEFINE_CONST_OBJ_TYPE(gk_type_cell, GK_QSTR_, GK_TYPE_FLAG_NONE);

gk_obj_t gk_obj_new_cell(gk_obj_t obj) {
    gk_obj_cell_t *o = gk_obj_malloc(gk_obj_cell_t, &gk_type_cell);
    o->obj = obj;
    return GK_OBJ_FROM_PTR(o);
}

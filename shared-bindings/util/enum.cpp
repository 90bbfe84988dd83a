// Enumeration constants: the lookup and the printed form of a member.
#include "shared-bindings/util/enum.h"

#include "py/print.h"

gk_obj_t kr_enum_find(const gk_obj_type_t *type, int value) {
    const gk_map_t &members = GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < members.used; ++i) {
        gk_obj_t member = members.table[i].value;
        if (gk_obj_is_exact_type(member, type) && kr_enum_value(member) == value) {
            return member;
        }
    }
    return gk_const_none;
}

void kr_enum_print(const gk_print_t *print, gk_obj_t member, qstr module) {
    const kr_enum_obj_t *self = gk_obj_cast<const kr_enum_obj_t>(member);
    gk_printf(print, "%q.%q.%q", module, (qstr)self->base.type->name, (qstr)self->name);
}

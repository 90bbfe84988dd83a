// Enumeration constants; see enum.h for their layout.
#include "shared-bindings/util/enum.h"

#include "py/objdict.h"
#include "py/print.h"

namespace {
// The type must have a locals_dict slot holding the enumeration's table; both functions below rely
// on it.
const gk_map_t &members_of(const gk_obj_type_t *type) { return GK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map; }
}  // namespace

void kr_enum_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    const kr_enum_obj_t *member = gk_obj_cast<const kr_enum_obj_t>(self);
    const gk_obj_type_t *type = member->base.type;
    // Entry 0 must be `__module__`, whose value is a qstr and not a member.
    gk_obj_t module = members_of(type).table[0].value;
    gk_printf(print, "%q.%q.%q", GK_OBJ_QSTR_VALUE(module), qstr(type->name), qstr(member->name));
}

gk_obj_t kr_enum_find(const gk_obj_type_t *type, int value) {
    const gk_map_t &map = members_of(type);
    // Starts at 1 to skip `__module__`. If two members share a value, the first in the table is
    // returned.
    for (size_t i = 1; i < map.used; ++i) {
        const kr_enum_obj_t *member = gk_obj_cast<const kr_enum_obj_t>(map.table[i].value);
        if (member->value == value) {
            return map.table[i].value;
        }
    }
    return gk_const_none;
}

// The Pull members, printed digitalio.Pull.<NAME>, and pull arguments.
#include "shared-bindings/digitalio/Pull.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

const kr_enum_obj_t digitalio_pull_up_obj = {{&digitalio_pull_type}, PULL_UP, GK_QSTR_UP};
const kr_enum_obj_t digitalio_pull_down_obj = {{&digitalio_pull_type}, PULL_DOWN, GK_QSTR_DOWN};

namespace {
const gk_rom_map_elem_t pull_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_digitalio)},
    {GK_ROM_QSTR(GK_QSTR_UP), GK_ROM_PTR(&digitalio_pull_up_obj)},
    {GK_ROM_QSTR(GK_QSTR_DOWN), GK_ROM_PTR(&digitalio_pull_down_obj)},
};
GK_DEFINE_CONST_DICT(pull_locals, pull_locals_table);
}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, GK_QSTR_Pull, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &pull_locals);

digitalio_pull_t validate_pull(gk_obj_t obj, qstr arg_name) {
    if (obj == GK_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == GK_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (obj != gk_const_none) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, GK_QSTR_Pull,
                                GK_QSTR_None, gk_obj_get_type_qstr(obj));
    }
    return PULL_NONE;
}

gk_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    switch (pull) {
    case PULL_UP:
        return GK_OBJ_FROM_PTR(&digitalio_pull_up_obj);
    case PULL_DOWN:
        return GK_OBJ_FROM_PTR(&digitalio_pull_down_obj);
    default:
        return gk_const_none;
    }
}

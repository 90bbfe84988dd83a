// The Direction members, printed digitalio.Direction.<NAME>.
#include "shared-bindings/digitalio/Direction.h"

#include "py/objdict.h"

const kr_enum_obj_t digitalio_direction_input_obj = {{&digitalio_direction_type}, DIRECTION_INPUT, GK_QSTR_INPUT};
const kr_enum_obj_t digitalio_direction_output_obj = {{&digitalio_direction_type}, DIRECTION_OUTPUT, GK_QSTR_OUTPUT};

namespace {
const gk_rom_map_elem_t direction_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_digitalio)},
    {GK_ROM_QSTR(GK_QSTR_INPUT), GK_ROM_PTR(&digitalio_direction_input_obj)},
    {GK_ROM_QSTR(GK_QSTR_OUTPUT), GK_ROM_PTR(&digitalio_direction_output_obj)},
};
GK_DEFINE_CONST_DICT(direction_locals, direction_locals_table);
}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, GK_QSTR_Direction, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &direction_locals);

// The DriveMode members, printed digitalio.DriveMode.<NAME>.
#include "shared-bindings/digitalio/DriveMode.h"

#include "py/objdict.h"

const kr_enum_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}, DRIVE_MODE_PUSH_PULL,
                                                          GK_QSTR_PUSH_PULL};
const kr_enum_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}, DRIVE_MODE_OPEN_DRAIN,
                                                           GK_QSTR_OPEN_DRAIN};

namespace {
const gk_rom_map_elem_t drive_mode_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___module__), GK_ROM_QSTR(GK_QSTR_digitalio)},
    {GK_ROM_QSTR(GK_QSTR_PUSH_PULL), GK_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {GK_ROM_QSTR(GK_QSTR_OPEN_DRAIN), GK_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
GK_DEFINE_CONST_DICT(drive_mode_locals, drive_mode_locals_table);
}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, GK_QSTR_DriveMode, GK_TYPE_FLAG_NONE,
    print, kr_enum_print,
    locals_dict, &drive_mode_locals);

// The DriveMode members, printed digitalio.DriveMode.<NAME>.
#include "shared-bindings/digitalio/DriveMode.h"

const kr_enum_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}, DRIVE_MODE_PUSH_PULL,
                                                          GK_QSTR_PUSH_PULL};
const kr_enum_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}, DRIVE_MODE_OPEN_DRAIN,
                                                           GK_QSTR_OPEN_DRAIN};

namespace {
const gk_rom_map_elem_t drive_mode_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_PUSH_PULL), GK_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {GK_ROM_QSTR(GK_QSTR_OPEN_DRAIN), GK_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
GK_DEFINE_CONST_DICT(drive_mode_locals, drive_mode_locals_table);
}  // namespace

KR_DEFINE_ENUM_TYPE(digitalio_drive_mode_type, GK_QSTR_digitalio, GK_QSTR_DriveMode, drive_mode_locals);

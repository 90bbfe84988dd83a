// The rainbowio module: colorwheel(n), the colour at position n of a
// 256-step wheel, for LEDs. Any number is taken; a nan or an infinity has no
// position and is refused as int() refuses it.
#include <cmath>

#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/rainbowio/__init__.h"

namespace {

gk_obj_t rainbowio_colorwheel(gk_obj_t n) {
    gk_float_t position = gk_obj_get_float(n);
    if (!std::isfinite(position)) {
        gk_obj_new_int_from_float(position);  // raises ValueError or OverflowError
    }
    return GK_OBJ_NEW_SMALL_INT(shared_module_rainbowio_colorwheel(position));
}
GK_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const gk_rom_map_elem_t rainbowio_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_rainbowio)},
    {GK_ROM_QSTR(GK_QSTR_colorwheel), GK_ROM_PTR(&rainbowio_colorwheel_obj)},
};
GK_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(rainbowio, rainbowio_module_globals);

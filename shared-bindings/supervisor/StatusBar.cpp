// supervisor.status_bar: `console` switches the terminal-title status bar on
// and off; `display` raises NotImplementedError, read or written (the board
// has no display).
#include "py/objexcept.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-module/supervisor/StatusBar.h"

namespace {

void status_bar_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    auto *self = gk_obj_cast<supervisor_status_bar_obj_t>(self_in);
    if (attr == GK_QSTR_display) {
        gk_raise_NotImplementedError(nullptr);
    }
    if (attr != GK_QSTR_console) {
        return;
    }
    if (dest[0] == GK_OBJ_NULL) {
        dest[0] = gk_obj_new_bool(shared_module_supervisor_status_bar_get_console(self));
    } else if (dest[0] == GK_OBJ_SENTINEL && dest[1] != GK_OBJ_NULL) {
        shared_module_supervisor_status_bar_set_console(self, gk_obj_is_true(dest[1]));
        dest[0] = GK_OBJ_NULL;
    }
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, GK_QSTR_StatusBar, GK_TYPE_FLAG_NONE,
    attr, status_bar_attr);

// The status bar object. It is a static record (it outlives every
// interpreter) whose flags the status bar itself reads on every update.
#include "shared-module/supervisor/StatusBar.h"

#include "supervisor/shared/status_bar.h"

extern const gk_obj_type_t supervisor_status_bar_type;

supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj = {
    .base = {&supervisor_status_bar_type},
    .console = true,
    .display = true,
    .updated = false,
};

bool shared_module_supervisor_status_bar_get_console(const supervisor_status_bar_obj_t *self) {
    return self->console;
}

void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->console == enabled) {
        return;
    }
    if (self->updated) {
        supervisor_status_bar_clear();
    }
    self->console = enabled;
    supervisor_status_bar_update();
}

// supervisor.status_bar: the one status bar object and its switches.
#pragma once

#include "py/obj.h"

struct supervisor_status_bar_obj_t {
    gk_obj_base_t base;
    bool console;  // the title goes to the console
    bool display;  // (no display on this board)
    bool updated;  // a title was sent since power-up
};

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

bool shared_module_supervisor_status_bar_get_console(const supervisor_status_bar_obj_t *self);
// A change clears the title if one was sent, then updates with the new choice.
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);

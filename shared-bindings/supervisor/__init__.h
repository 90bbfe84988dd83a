// The supervisor module's objects shared between its binding files.
#pragma once

#include "py/obj.h"

struct supervisor_runtime_obj_t {
    gk_obj_base_t base;
};

extern const gk_obj_type_t supervisor_runtime_type;
extern const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj;
extern const gk_obj_type_t supervisor_status_bar_type;
extern const gk_obj_type_t supervisor_run_reason_type;
extern const gk_obj_type_t supervisor_safe_mode_reason_type;

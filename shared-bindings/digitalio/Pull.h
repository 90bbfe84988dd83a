// digitalio.Pull: UP or DOWN; no pull is None.
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_pull_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };

extern const gk_obj_type_t digitalio_pull_type;
extern const kr_enum_obj_t digitalio_pull_up_obj;
extern const kr_enum_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None; else TypeError "pull must be of type Pull or
// None, not <type>".
digitalio_pull_t validate_pull(gk_obj_t obj, qstr arg_name);
// Pull.UP, Pull.DOWN or None for a pull.
gk_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);

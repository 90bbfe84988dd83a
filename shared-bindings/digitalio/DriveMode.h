// digitalio.DriveMode: PUSH_PULL or OPEN_DRAIN.
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_drive_mode_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };

extern const gk_obj_type_t digitalio_drive_mode_type;
extern const kr_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const kr_enum_obj_t digitalio_drive_mode_open_drain_obj;

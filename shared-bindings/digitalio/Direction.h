// digitalio.Direction: INPUT or OUTPUT.
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_direction_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };

extern const gk_obj_type_t digitalio_direction_type;
extern const kr_enum_obj_t digitalio_direction_input_obj;
extern const kr_enum_obj_t digitalio_direction_output_obj;

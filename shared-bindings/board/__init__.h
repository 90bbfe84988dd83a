// The board module: the board's named pins and its identity. Its table is
// board data (ports/analog/boards/max32690evkit/pins.cpp).
#pragma once

#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "py/objdict.h"
#include "py/qstr.h"

extern const gk_obj_dict_t board_module_globals;

// The name of the first entry of the board table that is `pin` (so a port
// name, never an alias), or GK_QSTRnull.
qstr common_hal_board_pin_name(const mcu_pin_obj_t *pin);
// The pin object of a port and pad, or null.
const mcu_pin_obj_t *common_hal_board_find_pin(uint8_t port, uint8_t pad);
// Releases the buses the board makes for a program; between runs. This board
// makes none.
void reset_board_buses();

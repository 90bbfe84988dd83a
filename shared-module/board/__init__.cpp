// Lookups in the board table and the between-runs reset of board buses.
#include "shared-bindings/board/__init__.h"

#include "shared-bindings/microcontroller/Pin.h"

qstr common_hal_board_pin_name(const mcu_pin_obj_t *pin) {
    const gk_map_t &table = board_module_globals.map;
    for (size_t i = 0; i < table.used; ++i) {
        if (table.table[i].value == GK_OBJ_FROM_PTR(pin)) {
            return GK_OBJ_QSTR_VALUE(table.table[i].key);
        }
    }
    return GK_QSTRnull;
}

const mcu_pin_obj_t *common_hal_board_find_pin(uint8_t port, uint8_t pad) {
    const gk_map_t &table = board_module_globals.map;
    for (size_t i = 0; i < table.used; ++i) {
        gk_obj_t value = table.table[i].value;
        if (gk_obj_is_exact_type(value, &mcu_pin_type)) {
            const mcu_pin_obj_t *pin = gk_obj_cast<const mcu_pin_obj_t>(value);
            if (pin->port == port && pin->mask == 1u << pad) {
                return pin;
            }
        }
    }
    return nullptr;
}

void reset_board_buses() {}

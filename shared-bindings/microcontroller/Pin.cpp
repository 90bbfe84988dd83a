// Pins print by their name in the board module ("board.P0_14"), found by
// scanning its table in order (shared-module/board).
#include "shared-bindings/microcontroller/Pin.h"

#include "py/args.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "shared-bindings/board/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void mcu_pin_print(const gk_print_t *print, gk_obj_t self, gk_print_kind_t) {
    qstr name = common_hal_board_pin_name(gk_obj_cast<const mcu_pin_obj_t>(self));
    if (name == GK_QSTRnull) {
        gk_print_str(print, "Pin");
    } else {
        gk_printf(print, "%q.%q", GK_QSTR_board, name);
    }
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, GK_QSTR_Pin, GK_TYPE_FLAG_NONE,
    print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(gk_obj_t obj, qstr arg_name) {
    return gk_obj_cast<const mcu_pin_obj_t>(gk_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

const mcu_pin_obj_t *validate_obj_is_free_pin(gk_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    if (!common_hal_mcu_pin_is_free(pin)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), common_hal_board_pin_name(pin));
    }
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(gk_obj_t obj, qstr arg_name) {
    return obj == gk_const_none ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}

void raise_ValueError_invalid_pins() {
    gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_pins);
}

void raise_deinited_error() {
    gk_raise_ValueError(GK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

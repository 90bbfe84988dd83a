// `import microcontroller`: argument checks over the hardware layer.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// A negative delay waits not at all (as an unsigned count it would be a
// busy wait of over an hour that nothing can interrupt).
gk_obj_t mcu_delay_us(gk_obj_t delay) {
    gk_int_t us = gk_obj_get_int(delay);
    // The sign is tested before the cast: uint32_t(-1) would be 4294967295 microseconds, about 71
    // minutes. So -1 waits 0 and 250 waits 250.
    common_hal_mcu_delay_us(us > 0 ? uint32_t(us) : 0);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// No count is kept here: nesting is left to the hardware layer, so a script has to pair each call
// with one enable_interrupts.
gk_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

gk_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

gk_obj_t mcu_on_next_reset(gk_obj_t run_mode) {
    // This check must come before the cast below, which reads the argument as an enum object. A
    // plain integer such as 2 is refused, even though it equals RUNMODE_SAFE_MODE.
    if (!gk_obj_is_exact_type(run_mode, &mcu_runmode_type)) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(mcu_runmode_t(gk_obj_cast<const kr_enum_obj_t>(run_mode)->value));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// No return value is needed, because common_hal_mcu_reset is declared noreturn and control does
// not come back to the interpreter.
gk_obj_t mcu_reset() { common_hal_mcu_reset(); }
GK_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// microcontroller.pin: a module with no entries on this board.
const gk_rom_map_elem_t mcu_pin_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_pin)},
};
GK_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
// The module object holds a non-const dict pointer, hence the cast. The dict itself is constant,
// so nothing may write through that pointer.
const gk_obj_module_t mcu_pin_module = {{&gk_type_module}, const_cast<gk_obj_dict_t *>(&mcu_pin_globals)};

// nvm and watchdog are present but None, so reading them yields None instead of raising
// AttributeError. Pin is the type and pin the submodule above; the two keys differ only in case.
const gk_rom_map_elem_t mcu_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_microcontroller)},
    {GK_ROM_QSTR(GK_QSTR_cpu), GK_ROM_PTR(&common_hal_mcu_processor_obj)},
    {GK_ROM_QSTR(GK_QSTR_delay_us), GK_ROM_PTR(&mcu_delay_us_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable_interrupts), GK_ROM_PTR(&mcu_disable_interrupts_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable_interrupts), GK_ROM_PTR(&mcu_enable_interrupts_obj)},
    {GK_ROM_QSTR(GK_QSTR_on_next_reset), GK_ROM_PTR(&mcu_on_next_reset_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset), GK_ROM_PTR(&mcu_reset_obj)},
    {GK_ROM_QSTR(GK_QSTR_nvm), GK_ROM_NONE},
    {GK_ROM_QSTR(GK_QSTR_watchdog), GK_ROM_NONE},
    {GK_ROM_QSTR(GK_QSTR_ResetReason), GK_ROM_PTR(&mcu_reset_reason_type)},
    {GK_ROM_QSTR(GK_QSTR_RunMode), GK_ROM_PTR(&mcu_runmode_type)},
    {GK_ROM_QSTR(GK_QSTR_Pin), GK_ROM_PTR(&mcu_pin_type)},
    {GK_ROM_QSTR(GK_QSTR_pin), GK_ROM_PTR(&mcu_pin_module)},
};
GK_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

GK_DEFINE_BUILTIN_MODULE(microcontroller, mcu_module_globals);

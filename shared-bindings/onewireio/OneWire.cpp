// onewireio.OneWire's Python interface over the portable layer
// (shared-module/onewireio/OneWire.cpp). Everything but deinit raises the
// deinitialised error once the bus is deinitialised.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/onewireio/OneWire.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/native.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Exposes the bus to Python by turning each method's self into the native object and calling the
// portable layer with it. Methods that use the bus obtain the object through usable, which refuses
// a deinitialised one, while deinit and __exit__ use this plain conversion. The constructor claims
// a pin, and deinit or leaving a with block ends the use of the bus. After that the object still
// exists, but its bus methods raise.
onewireio_onewire_obj_t *as_onewire(gk_obj_t self_in) {
    return gk_obj_cast<onewireio_onewire_obj_t>(kr_native_self(self_in, &onewireio_onewire_type));
}

// Returns the native object only when the bus is still live, so callers can pass the result
// straight to the portable layer.
onewireio_onewire_obj_t *usable(gk_obj_t self_in) {
    onewireio_onewire_obj_t *self = as_onewire(self_in);
    if (shared_module_onewireio_onewire_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

gk_obj_t onewire_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_pin };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_pin, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    // The pin is validated before the allocation, so an unsuitable argument raises without
    // creating an object.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(val[ARG_pin].u_obj, GK_QSTR_pin);
    onewireio_onewire_obj_t *self = gk_obj_malloc(onewireio_onewire_obj_t, type);
    shared_module_onewireio_onewire_construct(self, pin);
    return GK_OBJ_FROM_PTR(self);
}

// Uses as_onewire instead of usable, so calling deinit a second time does not raise the
// deinitialised error.
gk_obj_t onewire_deinit(gk_obj_t self_in) {
    shared_module_onewireio_onewire_deinit(as_onewire(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(onewire_deinit_obj, onewire_deinit);

gk_obj_t onewire_enter(gk_obj_t self_in) {
    usable(self_in);
    // Hands back the object it was given, not the native one, so the name bound by "with ... as"
    // is the caller's own object.
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(onewire_enter_obj, onewire_enter);

// Receives self and the three exception details, hence exactly 4 arguments. The details are
// ignored, and returning None lets an exception from the with block carry on.
gk_obj_t onewire_exit(size_t, const gk_obj_t *args) {
    shared_module_onewireio_onewire_deinit(as_onewire(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(onewire_exit_obj, 4, 4, onewire_exit);

gk_obj_t onewire_reset(gk_obj_t self_in) {
    // No argument is converted here, so one state check just before the bus is used is enough.
    return gk_obj_new_bool(shared_module_onewireio_onewire_reset(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(onewire_reset_obj, onewire_reset);

gk_obj_t onewire_read_bit(gk_obj_t self_in) {
    return gk_obj_new_bool(shared_module_onewireio_onewire_read_bit(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(onewire_read_bit_obj, onewire_read_bit);

gk_obj_t onewire_write_bit(gk_obj_t self_in, gk_obj_t value) {
    usable(self_in);
    // The value is taken by its truth, not as a number: 0 and None write a 0 bit, while 1 and 2
    // both write a 1 bit.
    bool bit = gk_obj_is_true(value);
    shared_module_onewireio_onewire_write_bit(usable(self_in), bit);  // again: converting may have deinitialised it
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(onewire_write_bit_obj, onewire_write_bit);

const gk_rom_map_elem_t onewire_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&onewire_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&onewire_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&onewire_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset), GK_ROM_PTR(&onewire_reset_obj)},
    {GK_ROM_QSTR(GK_QSTR_read_bit), GK_ROM_PTR(&onewire_read_bit_obj)},
    {GK_ROM_QSTR(GK_QSTR_write_bit), GK_ROM_PTR(&onewire_write_bit_obj)},
};
GK_DEFINE_CONST_DICT(onewire_locals, onewire_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(onewireio_onewire_type, GK_QSTR_OneWire, GK_TYPE_FLAG_NONE,
    make_new, onewire_make_new,
    locals_dict, &onewire_locals);

// touchio.TouchIn's Python interface over the portable layer
// (shared-module/touchio/TouchIn.cpp). Every member but deinit and the
// context-manager pair raises the deinitialised error once it is
// deinitialised.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/native.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

namespace {

touchio_touchin_obj_t *as_touchin(gk_obj_t self_in) {
    return gk_obj_cast<touchio_touchin_obj_t>(kr_native_self(self_in, &touchio_touchin_type));
}

touchio_touchin_obj_t *usable(gk_obj_t self_in) {
    touchio_touchin_obj_t *self = as_touchin(self_in);
    if (shared_module_touchio_touchin_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

gk_obj_t touchin_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_pin, ARG_pull };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_pin, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_pull, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(val[ARG_pin].u_obj, GK_QSTR_pin);
    digitalio_pull_t pull = validate_pull(val[ARG_pull].u_obj, GK_QSTR_pull);
    touchio_touchin_obj_t *self = gk_obj_malloc(touchio_touchin_obj_t, type);
    shared_module_touchio_touchin_construct(self, pin, pull);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t touchin_deinit(gk_obj_t self_in) {
    shared_module_touchio_touchin_deinit(as_touchin(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(touchin_deinit_obj, touchin_deinit);

gk_obj_t touchin_enter(gk_obj_t self_in) { return self_in; }
GK_DEFINE_CONST_FUN_OBJ_1(touchin_enter_obj, touchin_enter);

gk_obj_t touchin_exit(size_t, const gk_obj_t *args) {
    shared_module_touchio_touchin_deinit(as_touchin(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(touchin_exit_obj, 4, 4, touchin_exit);

gk_obj_t touchin_get_value(gk_obj_t self_in) {
    return gk_obj_new_bool(shared_module_touchio_touchin_get_value(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(touchin_get_value_obj, touchin_get_value);

gk_obj_t touchin_get_raw_value(gk_obj_t self_in) {
    return GK_OBJ_NEW_SMALL_INT(shared_module_touchio_touchin_get_raw_value(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(touchin_get_raw_value_obj, touchin_get_raw_value);

gk_obj_t touchin_get_threshold(gk_obj_t self_in) { return GK_OBJ_NEW_SMALL_INT(usable(self_in)->threshold); }
GK_DEFINE_CONST_FUN_OBJ_1(touchin_get_threshold_obj, touchin_get_threshold);

gk_obj_t touchin_set_threshold(gk_obj_t self_in, gk_obj_t value) {
    usable(self_in);
    gk_int_t threshold = gk_arg_validate_int_range(gk_obj_get_int(value), 0, 65535, GK_QSTR_threshold);
    usable(self_in)->threshold = uint16_t(threshold);  // again: converting may have deinitialised it
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(touchin_set_threshold_obj, touchin_set_threshold);

KR_DEFINE_PROPERTY(touchin_value_obj, GK_ROM_PTR(&touchin_get_value_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(touchin_raw_value_obj, GK_ROM_PTR(&touchin_get_raw_value_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(touchin_threshold_obj, GK_ROM_PTR(&touchin_get_threshold_obj),
                   GK_ROM_PTR(&touchin_set_threshold_obj));

const gk_rom_map_elem_t touchin_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&touchin_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&touchin_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&touchin_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR_value), GK_ROM_PTR(&touchin_value_obj)},
    {GK_ROM_QSTR(GK_QSTR_raw_value), GK_ROM_PTR(&touchin_raw_value_obj)},
    {GK_ROM_QSTR(GK_QSTR_threshold), GK_ROM_PTR(&touchin_threshold_obj)},
};
GK_DEFINE_CONST_DICT(touchin_locals, touchin_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(touchio_touchin_type, GK_QSTR_TouchIn, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, touchin_make_new,
    locals_dict, &touchin_locals);

// DigitalInOut's Python interface: argument checks and the errors of a
// deinitialised object, a wrong direction or a busy pin, over the hardware
// layer. Its type also provides the DigitalInOut protocol.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/native.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Turns a hardware-layer result into a Python exception. Only DIGITALINOUT_PIN_BUSY raises; any
// other value returns normally, so a new failure code needs its own branch here or the bindings
// would treat it as success.
void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q in use"), GK_QSTR_Pin);
    }
}

// The object behind `self_in` (an instance of a subclass holds it as its
// native part), which must not be deinitialised.
digitalio_digitalinout_obj_t *as_dio(gk_obj_t self_in) {
    // Looks only at the type, not at the object's state, so deinit and the deinited query can use
    // it on an object that has already given up its pin. Code that touches the pin goes through
    // usable instead.
    return gk_obj_cast<digitalio_digitalinout_obj_t>(kr_native_self(self_in, &digitalio_digitalinout_type));
}

// Gate for operations that need a claimed pin. The pointer it returns is good only until Python
// code runs again, which is why callers that convert arguments call it a second time.
digitalio_digitalinout_obj_t *usable(gk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = as_dio(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Tests the configured direction, not the line level. An open-drain output that has let go of the
// line therefore still counts as an output, and the value and drive mode setters accept it.
bool is_input(digitalio_digitalinout_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT;
}

gk_obj_t dio_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    // Exactly one positional argument and no keywords, which makes reading args[0] below valid.
    gk_arg_check_num_sig(n_args, n_kw, GK_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin is checked before anything is allocated or claimed, so a bad argument raises with
    // nothing to undo.
    const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(args[0]);
    digitalio_digitalinout_obj_t *self = gk_obj_malloc(digitalio_digitalinout_obj_t, type);
    // On a busy pin the hardware layer has already released its claim, so raising here leaves no
    // pin held by the unreturned object.
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t dio_deinit(gk_obj_t self_in) {
    // Uses as_dio rather than usable, so calling deinit twice, or calling it inside a with block
    // that deinitialises again on exit, does not raise.
    common_hal_digitalio_digitalinout_deinit(as_dio(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_deinit_obj, dio_deinit);

gk_obj_t dio_enter(gk_obj_t self_in) {
    usable(self_in);
    // Returns the object as passed in, not its native part, so a with statement on a subclass
    // instance binds that instance with its own attributes.
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_enter_obj, dio_enter);

// Receives self and the three exception values, hence exactly four arguments below. The exception
// values are ignored, and returning None lets an exception from the with block carry on.
gk_obj_t dio_exit(size_t, const gk_obj_t *args) {
    common_hal_digitalio_digitalinout_deinit(as_dio(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dio_exit_obj, 4, 4, dio_exit);

gk_obj_t dio_switch_to_output(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_value, GK_ARG_BOOL, {.u_bool = false}},
        {GK_QSTR_drive_mode, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    // Result unused: this call is only for its exception, so that a deinitialised object is
    // reported before any complaint about the arguments.
    usable(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    // Skips self, which is args[0]. For switch_to_output(True), n_args is 2, so one positional
    // value is parsed into val[ARG_value], while val[ARG_drive_mode] keeps its push-pull default.
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    digitalio_digitalinout_obj_t *self = usable(args[0]);  // again: converting may have deinitialised it
    // Compares by identity with the open-drain singleton; any other object selects push-pull.
    digitalio_drive_mode_t mode = val[ARG_drive_mode].u_obj == GK_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
                                      ? DRIVE_MODE_OPEN_DRAIN
                                      : DRIVE_MODE_PUSH_PULL;
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, val[ARG_value].u_bool, mode));
    return gk_const_none;
}
// The minimum of 1 counts self, so both value and drive_mode may be left out.
GK_DEFINE_CONST_FUN_OBJ_KW(dio_switch_to_output_obj, 1, dio_switch_to_output);

gk_obj_t dio_switch_to_input(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_pull };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_pull, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    // One check is enough here: pull is parsed as a plain object, with no truth test that could
    // run Python code before the pin is used.
    digitalio_digitalinout_obj_t *self = usable(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    // The pull is validated before the hardware call, so a rejected value leaves the pin as it
    // was.
    digitalio_pull_t pull = validate_pull(val[ARG_pull].u_obj, GK_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(dio_switch_to_input_obj, 1, dio_switch_to_input);

gk_obj_t dio_get_direction(gk_obj_t self_in) {
    return is_input(usable(self_in)) ? GK_OBJ_FROM_PTR(&digitalio_direction_input_obj)
                                     : GK_OBJ_FROM_PTR(&digitalio_direction_output_obj);
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_get_direction_obj, dio_get_direction);

gk_obj_t dio_set_direction(gk_obj_t self_in, gk_obj_t value) {
    digitalio_digitalinout_obj_t *self = usable(self_in);
    // Only the two direction singletons match, by identity; anything else reaches the ValueError
    // with the pin untouched.
    if (value == GK_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        // Assigning a direction is a full switch with default settings, even if the pin already
        // has that direction. An input with a pull-up loses the pull when direction is set to
        // INPUT again.
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == GK_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        // The same reset applies here: an open-drain output that is high becomes push-pull and
        // low. Use switch_to_output to choose the level and drive mode in the same step.
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("Invalid %q"), GK_QSTR_direction);
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(dio_set_direction_obj, dio_set_direction);

gk_obj_t dio_get_value(gk_obj_t self_in) {
    return gk_obj_new_bool(common_hal_digitalio_digitalinout_get_value(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_get_value_obj, dio_get_value);

gk_obj_t dio_set_value(gk_obj_t self_in, gk_obj_t value) {
    usable(self_in);
    // Accepts any object by its truth value, so 5 gives high and an empty list gives low.
    bool level = gk_obj_is_true(value);
    digitalio_digitalinout_obj_t *self = usable(self_in);  // again: converting may have deinitialised it
    // The direction is read after the conversion, because Python code run by it could also have
    // changed the direction.
    if (is_input(self)) {
        gk_raise_AttributeError(GK_ERROR_TEXT("Cannot set value when direction is input."));
    }
    check_result(common_hal_digitalio_digitalinout_set_value(self, level));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(dio_set_value_obj, dio_set_value);

// Adds a direction check to usable, and both drive mode accessors share it. A deinitialised object
// raises its own error first, so is_input never queries a released pin.
digitalio_digitalinout_obj_t *output_only(gk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = usable(self_in);
    if (is_input(self)) {
        gk_raise_AttributeError(GK_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

gk_obj_t dio_get_drive_mode(gk_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_drive_mode(output_only(self_in)) == DRIVE_MODE_OPEN_DRAIN
               ? GK_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
               : GK_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_get_drive_mode_obj, dio_get_drive_mode);

gk_obj_t dio_set_drive_mode(gk_obj_t self_in, gk_obj_t value) {
    // Runs before value is looked at, so on an input the AttributeError appears whatever was
    // assigned.
    digitalio_digitalinout_obj_t *self = output_only(self_in);
    digitalio_drive_mode_t mode = value == GK_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
                                      ? DRIVE_MODE_OPEN_DRAIN
                                      : DRIVE_MODE_PUSH_PULL;
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, mode));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(dio_set_drive_mode_obj, dio_set_drive_mode);

// Counterpart of output_only for the pull accessors: reading pull on an output raises as well,
// rather than returning None.
digitalio_digitalinout_obj_t *input_only(gk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = usable(self_in);
    if (!is_input(self)) {
        gk_raise_AttributeError(GK_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

gk_obj_t dio_get_pull(gk_obj_t self_in) {
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(input_only(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(dio_get_pull_obj, dio_get_pull);

gk_obj_t dio_set_pull(gk_obj_t self_in, gk_obj_t value) {
    digitalio_digitalinout_obj_t *self = input_only(self_in);
    // The argument is evaluated before the call, so an invalid pull raises without changing the
    // pin.
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, GK_QSTR_pull)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_2(dio_set_pull_obj, dio_set_pull);

// Each property pairs a getter with a setter, so d.value = True ends in dio_set_value and raises
// the same errors as a direct call.
KR_DEFINE_PROPERTY(dio_direction_obj, GK_ROM_PTR(&dio_get_direction_obj), GK_ROM_PTR(&dio_set_direction_obj));
KR_DEFINE_PROPERTY(dio_value_obj, GK_ROM_PTR(&dio_get_value_obj), GK_ROM_PTR(&dio_set_value_obj));
KR_DEFINE_PROPERTY(dio_drive_mode_obj, GK_ROM_PTR(&dio_get_drive_mode_obj), GK_ROM_PTR(&dio_set_drive_mode_obj));
KR_DEFINE_PROPERTY(dio_pull_obj, GK_ROM_PTR(&dio_get_pull_obj), GK_ROM_PTR(&dio_set_pull_obj));

// Functions and properties share this one table; a new method or property becomes visible to
// Python only once it is listed here.
const gk_rom_map_elem_t dio_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&dio_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&dio_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&dio_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_switch_to_output), GK_ROM_PTR(&dio_switch_to_output_obj)},
    {GK_ROM_QSTR(GK_QSTR_switch_to_input), GK_ROM_PTR(&dio_switch_to_input_obj)},
    {GK_ROM_QSTR(GK_QSTR_direction), GK_ROM_PTR(&dio_direction_obj)},
    {GK_ROM_QSTR(GK_QSTR_value), GK_ROM_PTR(&dio_value_obj)},
    {GK_ROM_QSTR(GK_QSTR_drive_mode), GK_ROM_PTR(&dio_drive_mode_obj)},
    {GK_ROM_QSTR(GK_QSTR_pull), GK_ROM_PTR(&dio_pull_obj)},
};
GK_DEFINE_CONST_DICT(dio_locals, dio_locals_table);

// The protocol entries over the hardware layer; a deinitialised object raises
// as it does from Python.
digitalio_digitalinout_obj_t *proto_self(gk_obj_t self) { return usable(self); }
// These two take as_dio because they must work on a deinitialised object; with proto_self the
// query could never return true.
void proto_deinit(gk_obj_t self) { common_hal_digitalio_digitalinout_deinit(as_dio(self)); }
bool proto_deinited(gk_obj_t self) { return common_hal_digitalio_digitalinout_deinited(as_dio(self)); }
// Unlike the Python methods, the protocol entries hand the result back instead of passing it to
// check_result, so their caller must handle DIGITALINOUT_PIN_BUSY itself.
digitalinout_result_t proto_switch_to_input(gk_obj_t self, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_switch_to_input(proto_self(self), pull);
}
digitalinout_result_t proto_switch_to_output(gk_obj_t self, bool value, digitalio_drive_mode_t mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(proto_self(self), value, mode);
}
digitalio_direction_t proto_get_direction(gk_obj_t self) {
    return common_hal_digitalio_digitalinout_get_direction(proto_self(self));
}
// No direction check is made here, unlike in dio_set_value: a caller of the protocol has to know
// that the pin is an output.
digitalinout_result_t proto_set_value(gk_obj_t self, bool value) {
    return common_hal_digitalio_digitalinout_set_value(proto_self(self), value);
}
digitalinout_result_t proto_get_value(gk_obj_t self, bool *value) {
    *value = common_hal_digitalio_digitalinout_get_value(proto_self(self));
    // The level travels through the pointer, leaving the return value for the status. Reading has
    // no failure result here, though a deinitialised object still raises before anything is
    // stored.
    return DIGITALINOUT_OK;
}
digitalinout_result_t proto_set_drive_mode(gk_obj_t self, digitalio_drive_mode_t mode) {
    return common_hal_digitalio_digitalinout_set_drive_mode(proto_self(self), mode);
}
digitalio_drive_mode_t proto_get_drive_mode(gk_obj_t self) {
    return common_hal_digitalio_digitalinout_get_drive_mode(proto_self(self));
}
digitalinout_result_t proto_set_pull(gk_obj_t self, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_set_pull(proto_self(self), pull);
}
digitalio_pull_t proto_get_pull(gk_obj_t self) { return common_hal_digitalio_digitalinout_get_pull(proto_self(self)); }

// C++ requires designated initialisers to follow the declaration order of the struct, so keep this
// order in step with digitalinout_p_t.
constexpr digitalinout_p_t dio_protocol = {
    .name = GK_QSTR_DigitalInOut,
    .deinit = proto_deinit,
    .deinited = proto_deinited,
    .switch_to_input = proto_switch_to_input,
    .switch_to_output = proto_switch_to_output,
    .get_direction = proto_get_direction,
    .set_value = proto_set_value,
    .get_value = proto_get_value,
    .set_drive_mode = proto_set_drive_mode,
    .get_drive_mode = proto_get_drive_mode,
    .set_pull = proto_set_pull,
    .get_pull = proto_get_pull,
};

}  // namespace

// Gives native code and scripts two routes to the same hardware layer: protocol for callers in
// C++, locals_dict for Python attribute access.
GK_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, GK_QSTR_DigitalInOut, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, dio_make_new,
    protocol, &dio_protocol,
    locals_dict, &dio_locals);

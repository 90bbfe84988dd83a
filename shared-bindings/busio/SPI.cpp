// busio.SPI's Python interface: arguments, buffer slices, the lock and the
// errors, over the hardware layer.
//
// Every method but deinit, try_lock and unlock raises the deinitialised
// error once the bus is deinitialised; configure and the transfers also
// need the lock.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/busio/SPI.h"

#include "py/args.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/bus_args.h"
#include "shared-bindings/util/native.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Does not look at the bus's state, which is what lets deinit, __exit__, try_lock and unlock run
// on a deinitialised bus without raising from here.
busio_spi_obj_t *as_spi(gk_obj_t self_in) {
    return gk_obj_cast<busio_spi_obj_t>(kr_native_self(self_in, &busio_spi_type));
}

busio_spi_obj_t *usable(gk_obj_t self_in) {
    busio_spi_obj_t *self = as_spi(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Going through usable first means the deinitialised error wins over the missing lock, and
// has_lock is asked about a live bus.
busio_spi_obj_t *locked(gk_obj_t self_in) {
    busio_spi_obj_t *self = usable(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// The hardware layer reports these transfers as a plain bool with no cause, so each failure
// becomes the same OSError, EIO.
void check(bool ok) {
    if (!ok) {
        gk_raise_OSError(GK_EIO);
    }
}

gk_obj_t spi_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_clock, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_MOSI, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_MISO, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_half_duplex, GK_ARG_KW_ONLY | GK_ARG_BOOL, {.u_bool = false}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    // All three pins are checked before the allocation, so a bad argument leaves no object behind.
    // The clock is required; None for MOSI or MISO is let through here, and which combinations
    // work is left to construct.
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(val[ARG_clock].u_obj, GK_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(val[ARG_MOSI].u_obj, GK_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(val[ARG_MISO].u_obj, GK_QSTR_MISO);
    // The finaliser makes the collector run __del__, which is spi_deinit, if the program drops the
    // bus without releasing it. This holds from the allocation on, so deinit must also cope with
    // an object whose construct raised.
    busio_spi_obj_t *self = gk_obj_malloc_with_finaliser(busio_spi_obj_t, type);
    common_hal_busio_spi_construct(self, clock, mosi, miso);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t spi_deinit(gk_obj_t self_in) {
    common_hal_busio_spi_deinit(as_spi(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

// Checks that the bus is live and hands back the same Python object, so a with statement keeps the
// program's own instance. The lock is not taken here: the block still has to call try_lock.
gk_obj_t spi_enter(gk_obj_t self_in) {
    usable(self_in);
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_enter_obj, spi_enter);

// The three exception arguments are ignored, and None as the result lets an exception from the
// block propagate.
gk_obj_t spi_exit(size_t, const gk_obj_t *args) {
    common_hal_busio_spi_deinit(as_spi(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spi_exit_obj, 4, 4, spi_exit);

gk_obj_t spi_configure(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_spi_configure_args_t parsed = kr_spi_parse_configure(n_args, args, kw_args);
    busio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    // The bool result is not looked at: a rate, size or mode the controller refuses is raised by
    // the layer itself.
    common_hal_busio_spi_configure(self, parsed.baudrate, parsed.polarity, parsed.phase, parsed.bits);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

gk_obj_t spi_try_lock(gk_obj_t self_in) { return gk_obj_new_bool(common_hal_busio_spi_try_lock(as_spi(self_in))); }
GK_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

// Does not check that the lock is held before releasing it.
gk_obj_t spi_unlock(gk_obj_t self_in) {
    common_hal_busio_spi_unlock(as_spi(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

gk_obj_t spi_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    uint8_t write_value;
    // The pointer to write_value asks the shared parser for that argument too, and the parser has
    // to fill it, since the variable starts uninitialised. spi_write passes nullptr because it has
    // no such argument.
    kr_buffer_range_t in = kr_spi_parse_one_way(n_args, args, kw_args, &write_value);
    busio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    // Zero lengths need no test here, because the hardware layer does nothing for them.
    check(common_hal_busio_spi_read(self, in.data, in.length, write_value));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

gk_obj_t spi_write(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    // The same parser as in readinto serves the outgoing slice; the nullptr is what tells the two
    // uses apart.
    kr_buffer_range_t out = kr_spi_parse_one_way(n_args, args, kw_args, nullptr);
    busio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    check(common_hal_busio_spi_write(self, out.data, out.length));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

gk_obj_t spi_write_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_spi_transfer_args_t parsed = kr_spi_parse_write_readinto(n_args, args, kw_args);
    busio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    // Only the outgoing length is passed down, and it governs both directions. This relies on the
    // parser having made sure that the incoming slice has room for as many bytes.
    check(common_hal_busio_spi_transfer(self, parsed.out.data, parsed.in.data, parsed.out.length));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

// Needs a live bus but not the lock, so a program can read the rate while another part of it holds
// the bus. The unsigned constructor keeps large rates from turning negative.
gk_obj_t spi_get_frequency(gk_obj_t self_in) {
    return gk_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);
// GK_ROM_NONE in the setter's place makes frequency read-only; the rate is changed through
// configure.
KR_DEFINE_PROPERTY(spi_frequency_obj, GK_ROM_PTR(&spi_get_frequency_obj), GK_ROM_NONE);

const gk_rom_map_elem_t spi_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&spi_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&spi_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&spi_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&spi_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_configure), GK_ROM_PTR(&spi_configure_obj)},
    {GK_ROM_QSTR(GK_QSTR_try_lock), GK_ROM_PTR(&spi_try_lock_obj)},
    {GK_ROM_QSTR(GK_QSTR_unlock), GK_ROM_PTR(&spi_unlock_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&spi_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&spi_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_write_readinto), GK_ROM_PTR(&spi_write_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_frequency), GK_ROM_PTR(&spi_frequency_obj)},
};
GK_DEFINE_CONST_DICT(spi_locals, spi_locals_table);

}  // namespace

// The special-accessors flag goes with the frequency property in the locals table. busio_i2c_type
// has no properties and does without the flag.
GK_DEFINE_CONST_OBJ_TYPE(busio_spi_type, GK_QSTR_SPI, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, spi_make_new,
    locals_dict, &spi_locals);

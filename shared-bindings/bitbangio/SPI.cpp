// bitbangio.SPI's Python interface: arguments, buffer slices, the lock and
// the errors, over the portable layer (shared-module/bitbangio/SPI.cpp).
//
// Every method but deinit, try_lock and unlock needs a bus that is not
// deinitialised and is locked; try_lock and unlock only the first. Empty
// slices return at once, before the lines a transfer needs are checked.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/bitbangio/SPI.h"

#include "py/args.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/native.h"
#include "shared-bindings/util/bus_args.h"
#include "supervisor/shared/translate/translate.h"

namespace {

bitbangio_spi_obj_t *as_spi(gk_obj_t self_in) {
    return gk_obj_cast<bitbangio_spi_obj_t>(kr_native_self(self_in, &bitbangio_spi_type));
}

bitbangio_spi_obj_t *usable(gk_obj_t self_in) {
    bitbangio_spi_obj_t *self = as_spi(self_in);
    if (shared_module_bitbangio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

bitbangio_spi_obj_t *locked(gk_obj_t self_in) {
    bitbangio_spi_obj_t *self = usable(self_in);
    if (!shared_module_bitbangio_spi_has_lock(self)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

void require_line(bool present, qstr name) {
    if (!present) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("No %q pin"), name);
    }
}

void check(bool ok) {
    if (!ok) {
        gk_raise_OSError(GK_EIO);
    }
}

gk_obj_t spi_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_clock, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_MOSI, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_MISO, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    bitbangio_spi_obj_t *self = gk_obj_malloc(bitbangio_spi_obj_t, type);
    shared_module_bitbangio_spi_construct(self, val[ARG_clock].u_obj, val[ARG_MOSI].u_obj, val[ARG_MISO].u_obj);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t spi_deinit(gk_obj_t self_in) {
    shared_module_bitbangio_spi_deinit(as_spi(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

gk_obj_t spi_enter(gk_obj_t self_in) {
    usable(self_in);
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_enter_obj, spi_enter);

gk_obj_t spi_exit(size_t, const gk_obj_t *args) {
    shared_module_bitbangio_spi_deinit(as_spi(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spi_exit_obj, 4, 4, spi_exit);

// bits is checked and then unused: transfers are always eight bits.
gk_obj_t spi_configure(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_spi_configure_args_t parsed = kr_spi_parse_configure(n_args, args, kw_args);
    bitbangio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    shared_module_bitbangio_spi_configure(self, parsed.baudrate, parsed.polarity, parsed.phase);
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

gk_obj_t spi_try_lock(gk_obj_t self_in) {
    return gk_obj_new_bool(shared_module_bitbangio_spi_try_lock(usable(self_in)));
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

gk_obj_t spi_unlock(gk_obj_t self_in) {
    shared_module_bitbangio_spi_unlock(usable(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

gk_obj_t spi_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    uint8_t write_value;
    kr_buffer_range_t in = kr_spi_parse_one_way(n_args, args, kw_args, &write_value);
    bitbangio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    if (in.length) {
        require_line(self->has_miso, GK_QSTR_miso);
        check(shared_module_bitbangio_spi_read(self, in.data, in.length, write_value));
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

gk_obj_t spi_write(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_buffer_range_t out = kr_spi_parse_one_way(n_args, args, kw_args, nullptr);
    bitbangio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    if (out.length) {
        require_line(self->has_mosi, GK_QSTR_mosi);
        check(shared_module_bitbangio_spi_write(self, out.data, out.length));
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

gk_obj_t spi_write_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_spi_transfer_args_t parsed = kr_spi_parse_write_readinto(n_args, args, kw_args);
    bitbangio_spi_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    if (parsed.out.length) {
        require_line(self->has_mosi, GK_QSTR_mosi);
        require_line(self->has_miso, GK_QSTR_miso);
        check(shared_module_bitbangio_spi_transfer(self, parsed.out.data, parsed.in.data, parsed.out.length));
    }
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

const gk_rom_map_elem_t spi_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&spi_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&spi_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&spi_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_configure), GK_ROM_PTR(&spi_configure_obj)},
    {GK_ROM_QSTR(GK_QSTR_try_lock), GK_ROM_PTR(&spi_try_lock_obj)},
    {GK_ROM_QSTR(GK_QSTR_unlock), GK_ROM_PTR(&spi_unlock_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&spi_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&spi_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_write_readinto), GK_ROM_PTR(&spi_write_readinto_obj)},
};
GK_DEFINE_CONST_DICT(spi_locals, spi_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(bitbangio_spi_type, GK_QSTR_SPI, GK_TYPE_FLAG_NONE,
    make_new, spi_make_new,
    locals_dict, &spi_locals);

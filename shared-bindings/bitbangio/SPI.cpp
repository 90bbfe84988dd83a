// bitbangio.SPI's Python interface: arguments, buffer slices, the lock and
// the errors, over the portable layer (shared-module/bitbangio/SPI.cpp).
//
// Every method but deinit, try_lock and unlock needs a bus that is not
// deinitialised and is locked; try_lock and unlock only the first. Empty
// slices return at once, before the lines a transfer needs are checked.
#include "shared-bindings/bitbangio/SPI.h"

#include "py/args.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/native.h"
#include "shared-bindings/util/buffer_range.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr gk_int_t WHOLE = 2147483647;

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
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_baudrate, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 100000}},
        {GK_QSTR_polarity, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_phase, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_bits, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 8}},
    };
    bitbangio_spi_obj_t *self = locked(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    bool polarity = gk_arg_validate_int_range(val[ARG_polarity].u_int, 0, 1, GK_QSTR_polarity) != 0;
    bool phase = gk_arg_validate_int_range(val[ARG_phase].u_int, 0, 1, GK_QSTR_phase) != 0;
    gk_arg_validate_int_range(val[ARG_bits].u_int, 8, 9, GK_QSTR_bits);
    gk_int_t baudrate = val[ARG_baudrate].u_int;
    shared_module_bitbangio_spi_configure(self, baudrate > 0 ? uint32_t(baudrate) : 0, polarity, phase);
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
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
        {GK_QSTR_write_value, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
    };
    bitbangio_spi_obj_t *self = locked(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    kr_buffer_range_t in = kr_buffer_range(val[ARG_buffer].u_obj, val[ARG_start].u_int, val[ARG_end].u_int,
                                           GK_BUFFER_WRITE);
    if (in.length == 0) {
        return gk_const_none;
    }
    require_line(self->has_miso, GK_QSTR_miso);
    check(shared_module_bitbangio_spi_read(self, in.data, in.length, uint8_t(val[ARG_write_value].u_int)));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

gk_obj_t spi_write(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
    };
    bitbangio_spi_obj_t *self = locked(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    kr_buffer_range_t out = kr_buffer_range(val[ARG_buffer].u_obj, val[ARG_start].u_int, val[ARG_end].u_int,
                                            GK_BUFFER_READ);
    if (out.length == 0) {
        return gk_const_none;
    }
    require_line(self->has_mosi, GK_QSTR_mosi);
    check(shared_module_bitbangio_spi_write(self, out.data, out.length));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

gk_obj_t spi_write_readinto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_out_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_in_buffer, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_out_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_out_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
        {GK_QSTR_in_start, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 0}},
        {GK_QSTR_in_end, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = WHOLE}},
    };
    bitbangio_spi_obj_t *self = locked(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    kr_buffer_range_t out = kr_buffer_range(val[ARG_out_buffer].u_obj, val[ARG_out_start].u_int,
                                            val[ARG_out_end].u_int, GK_BUFFER_READ);
    kr_buffer_range_t in = kr_buffer_range(val[ARG_in_buffer].u_obj, val[ARG_in_start].u_int,
                                           val[ARG_in_end].u_int, GK_BUFFER_WRITE);
    if (out.length != in.length) {
        gk_raise_ValueError(GK_ERROR_TEXT("buffer slices must be of equal length"));
    }
    if (out.length == 0) {
        return gk_const_none;
    }
    require_line(self->has_mosi, GK_QSTR_mosi);
    require_line(self->has_miso, GK_QSTR_miso);
    check(shared_module_bitbangio_spi_transfer(self, out.data, in.data, out.length));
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

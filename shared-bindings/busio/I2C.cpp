// busio.I2C's Python interface: arguments, buffer slices, the lock and the
// errors, over the hardware layer.
//
// Every method but deinit raises the deinitialised error once the bus is
// deinitialised; probe, scan and the transfers also need the lock.
//
// A method that converts arguments checks the object's state before (so its
// errors come first) and again after: a conversion (__int__, __bool__) may
// run Python code that deinitialises the object.
#include "shared-bindings/busio/I2C.h"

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
#include "supervisor/shared/translate/translate.h"

namespace {


// Resolves self to the native bus object without asking whether it is still initialised, so deinit
// and __exit__ can also be called on a bus that is already deinitialised.
busio_i2c_obj_t *as_i2c(gk_obj_t self_in) {
    return gk_obj_cast<busio_i2c_obj_t>(kr_native_self(self_in, &busio_i2c_type));
}

// Hands back the pointer only for a live bus, since raise_deinited_error does not return; callers
// can pass the result straight to the hardware layer.
busio_i2c_obj_t *usable(gk_obj_t self_in) {
    busio_i2c_obj_t *self = as_i2c(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The deinitialised check runs first, through usable, so has_lock is asked about a live bus, and a
// bus that is both deinitialised and unlocked reports the deinitialised error.
busio_i2c_obj_t *locked(gk_obj_t self_in) {
    busio_i2c_obj_t *self = usable(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        gk_raise_RuntimeError(GK_ERROR_TEXT("Function requires lock"));
    }
    return self;
}


// For calls that return 0 or a negative errno. The sign is flipped because OSError carries the
// positive number: a result of -GK_EIO raises OSError with GK_EIO.
void check(int result) {
    if (result != 0) {
        gk_raise_OSError(-result);
    }
}

gk_obj_t i2c_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_scl, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_sda, GK_ARG_REQUIRED | GK_ARG_OBJ, {.u_obj = GK_OBJ_NULL}},
        {GK_QSTR_frequency, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 100000}},
        {GK_QSTR_timeout, GK_ARG_KW_ONLY | GK_ARG_INT, {.u_int = 255}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);
    // Both pins are checked before anything is allocated, so an unusable pin raises with no bus
    // object made and no controller started.
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(val[ARG_scl].u_obj, GK_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(val[ARG_sda].u_obj, GK_QSTR_sda);
    gk_int_t frequency = val[ARG_frequency].u_int;
    gk_int_t timeout = val[ARG_timeout].u_int;
    // From here on the collector can run __del__, which the locals table maps to i2c_deinit, even
    // when construct below raises. Deinit therefore has to cope with an object whose construction
    // did not finish.
    busio_i2c_obj_t *self = gk_obj_malloc_with_finaliser(busio_i2c_obj_t, type);
    // Negative numbers become 0 instead of wrapping in the unsigned cast: a frequency of -1 is
    // passed down as 0, not as 4294967295.
    common_hal_busio_i2c_construct(self, scl, sda, frequency > 0 ? uint32_t(frequency) : 0,
                                   timeout > 0 ? uint32_t(timeout) : 0);
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t i2c_deinit(gk_obj_t self_in) {
    common_hal_busio_i2c_deinit(as_i2c(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

// Returns self_in and not the native pointer, so a with statement binds the very object the
// program made, a subclass instance included.
gk_obj_t i2c_enter(gk_obj_t self_in) {
    usable(self_in);
    return self_in;
}
GK_DEFINE_CONST_FUN_OBJ_1(i2c_enter_obj, i2c_enter);

// Receives self and the three exception arguments, which it ignores; returning None lets an
// exception raised in the with block carry on.
gk_obj_t i2c_exit(size_t, const gk_obj_t *args) {
    common_hal_busio_i2c_deinit(as_i2c(args[0]));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2c_exit_obj, 4, 4, i2c_exit);

// A device that does not acknowledge gives False here, where the transfers raise OSError for it.
gk_obj_t i2c_probe(gk_obj_t self_in, gk_obj_t address) {
    locked(self_in);
    uint8_t address_checked = kr_i2c_address(gk_obj_get_int(address));
    busio_i2c_obj_t *self = locked(self_in);  // again: converting may have deinitialised it
    return gk_obj_new_bool(common_hal_busio_i2c_probe(self, address_checked));
}
GK_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

// Adapts the probe to the callback kr_i2c_scan takes. The cast is valid because i2c_scan passes
// the busio_i2c_obj_t pointer that locked returned.
bool probe_address(void *bus, uint8_t address) {
    return common_hal_busio_i2c_probe(static_cast<busio_i2c_obj_t *>(bus), address);
}

// There is no argument to convert, so a single state check before the scan is enough.
gk_obj_t i2c_scan(gk_obj_t self_in) { return kr_i2c_scan(locked(self_in), probe_address); }
GK_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

gk_obj_t i2c_try_lock(gk_obj_t self_in) { return gk_obj_new_bool(common_hal_busio_i2c_try_lock(usable(self_in))); }
GK_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

// Needs a live bus but does not check that the lock is held, nor by whom.
gk_obj_t i2c_unlock(gk_obj_t self_in) {
    common_hal_busio_i2c_unlock(usable(self_in));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

// readfrom_into and writeto: one transfer of a buffer's slice.
gk_obj_t one_way(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args, bool reading) {
    locked(args[0]);
    // The access flag is seen from the buffer's side: reading from the device writes into the
    // buffer, so it must be writable, while writeto is content with a read-only object such as
    // bytes.
    kr_i2c_transfer_args_t parsed = kr_i2c_parse_transfer(n_args, args, kw_args, reading ? GK_BUFFER_WRITE : GK_BUFFER_READ);
    busio_i2c_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    kr_buffer_range_t slice = parsed.buffer;
    // An empty slice is not filtered out here; the hardware layer gets the call with length 0.
    if (reading) {
        check(common_hal_busio_i2c_read(self, parsed.address, slice.data, slice.length));
    } else {
        check(common_hal_busio_i2c_write(self, parsed.address, slice.data, slice.length));
    }
    return gk_const_none;
}

gk_obj_t i2c_readfrom_into(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    return one_way(n_args, args, kw_args, true);
}
GK_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

gk_obj_t i2c_writeto(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    return one_way(n_args, args, kw_args, false);
}
GK_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

gk_obj_t i2c_writeto_then_readfrom(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    locked(args[0]);
    kr_i2c_write_read_args_t parsed = kr_i2c_parse_write_read(n_args, args, kw_args);
    busio_i2c_obj_t *self = locked(args[0]);  // again: converting may have deinitialised it
    // One call covers both halves. Separate write and read calls would lose the repeated start
    // that keeps them in one transaction.
    check(common_hal_busio_i2c_write_read(self, parsed.address, parsed.out.data, parsed.out.length, parsed.in.data,
                                          parsed.in.length));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

// deinit and __del__ share one function object, so explicit release and collection take the same
// path.
const gk_rom_map_elem_t i2c_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_deinit), GK_ROM_PTR(&i2c_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___del__), GK_ROM_PTR(&i2c_deinit_obj)},
    {GK_ROM_QSTR(GK_QSTR___enter__), GK_ROM_PTR(&i2c_enter_obj)},
    {GK_ROM_QSTR(GK_QSTR___exit__), GK_ROM_PTR(&i2c_exit_obj)},
    {GK_ROM_QSTR(GK_QSTR_probe), GK_ROM_PTR(&i2c_probe_obj)},
    {GK_ROM_QSTR(GK_QSTR_scan), GK_ROM_PTR(&i2c_scan_obj)},
    {GK_ROM_QSTR(GK_QSTR_try_lock), GK_ROM_PTR(&i2c_try_lock_obj)},
    {GK_ROM_QSTR(GK_QSTR_unlock), GK_ROM_PTR(&i2c_unlock_obj)},
    {GK_ROM_QSTR(GK_QSTR_readfrom_into), GK_ROM_PTR(&i2c_readfrom_into_obj)},
    {GK_ROM_QSTR(GK_QSTR_writeto), GK_ROM_PTR(&i2c_writeto_obj)},
    {GK_ROM_QSTR(GK_QSTR_writeto_then_readfrom), GK_ROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
GK_DEFINE_CONST_DICT(i2c_locals, i2c_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, GK_QSTR_I2C, GK_TYPE_FLAG_NONE,
    make_new, i2c_make_new,
    locals_dict, &i2c_locals);

// usb_cdc.Serial: a CDC channel as a binary stream (not constructible from
// Python; usb_cdc.console and usb_cdc.data are the two there are).
//
// The stream methods are the generic ones over the protocol below. Like a
// serial port opened with pyserial, read(n) and readinto return what one
// wait gives (fewer bytes when the timeout passes) and never None.
// Properties: in_waiting, out_waiting, connected (the host holds the port
// open: DTR), timeout and write_timeout (None or seconds).
#include "shared-module/usb_cdc/Serial.h"

#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Exposes a CDC channel to Python in two ways: bytes move through a stream protocol table, while
// settings and state go through one attribute handler. The generic stream methods in the locals
// dict call the table's read, write and ioctl slots, which cast the object and forward to the
// common_hal functions. The handler answers the properties itself and leaves other names to the
// locals dict. Both timeouts live in the serial object as floats, where a negative value stands
// for None.
usb_cdc_serial_obj_t *as_serial(gk_obj_t self) { return gk_obj_cast<usb_cdc_serial_obj_t>(self); }

// The error pointer stays unused: a timeout shows as a count smaller than size, not as an error.
gk_uint_t serial_read(gk_obj_t self, void *buf, gk_uint_t size, int *) {
    return common_hal_usb_cdc_serial_read(as_serial(self), static_cast<uint8_t *>(buf), size);
}

gk_uint_t serial_write(gk_obj_t self, const void *buf, gk_uint_t size, int *) {
    return common_hal_usb_cdc_serial_write(as_serial(self), static_cast<const uint8_t *>(buf), size);
}

gk_uint_t serial_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    usb_cdc_serial_obj_t *self = as_serial(self_in);
    if (request == GK_STREAM_FLUSH) {
        common_hal_usb_cdc_serial_flush(self);
        return 0;
    }
    if (request == GK_STREAM_POLL) {
        gk_uint_t ready = 0;
        // Only directions asked for in arg are tested and reported: with just the read bit set, a
        // writable channel still yields 0 unless it is readable too.
        if ((arg & GK_STREAM_POLL_RD) && common_hal_usb_cdc_serial_readable(self)) {
            ready |= GK_STREAM_POLL_RD;
        }
        if ((arg & GK_STREAM_POLL_WR) && common_hal_usb_cdc_serial_writable(self)) {
            ready |= GK_STREAM_POLL_WR;
        }
        return ready;
    }
    *errcode = GK_EINVAL;
    return GK_STREAM_ERROR;
}

// is_text false makes the generic read return bytes instead of str; the three compatibility flags
// select the pyserial behaviour for short and empty reads.
constexpr gk_stream_p_t serial_stream_p = {
    .name = 0,
    .read = serial_read,
    .write = serial_write,
    .ioctl = serial_ioctl,
    .is_text = false,
    .pyserial_readinto_compatibility = true,
    .pyserial_read_compatibility = true,
    .pyserial_dont_return_none_compatibility = true,
};

// Reverses timeout_of: a stored -1 reads back as None, while 0 reads back as 0.0 and so stays
// distinct from None.
gk_obj_t timeout_value(gk_float_t timeout) { return timeout < 0 ? gk_const_none : gk_obj_new_float(timeout); }

// An object that is neither None nor a number raises before serial_attr assigns the result, so the
// old timeout stays in place.
gk_float_t timeout_of(gk_obj_t value) {
    if (value == gk_const_none) {
        return -1.0f;
    }
    gk_float_t seconds;
    if (!gk_obj_get_float_maybe(value, &seconds)) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be None or a number"), (qstr)GK_QSTR_timeout);
    }
    return seconds;
}

// dest carries both request and answer. A null dest[0] means a load, answered by filling dest[0];
// otherwise dest[1] holds the value to store, or null for a delete. A store that was taken must
// set dest[0] to null, or the caller treats it as refused, as happens for connected.
void serial_attr(gk_obj_t self_in, qstr attr, gk_obj_t *dest) {
    usb_cdc_serial_obj_t *self = as_serial(self_in);
    if (dest[0] == GK_OBJ_NULL) {
        switch (attr) {
        case GK_QSTR_in_waiting:
            dest[0] = gk_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(self));
            return;
        case GK_QSTR_out_waiting:
            dest[0] = gk_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_out_waiting(self));
            return;
        case GK_QSTR_connected:
            dest[0] = gk_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self));
            return;
        case GK_QSTR_timeout:
            dest[0] = timeout_value(self->timeout);
            return;
        case GK_QSTR_write_timeout:
            dest[0] = timeout_value(self->write_timeout);
            return;
        default:
            break;
        }
    } else if (dest[1] != GK_OBJ_NULL && (attr == GK_QSTR_timeout || attr == GK_QSTR_write_timeout)) {
        (attr == GK_QSTR_timeout ? self->timeout : self->write_timeout) = timeout_of(dest[1]);
        dest[0] = GK_OBJ_NULL;
        return;
    }
    dest[1] = GK_OBJ_SENTINEL;  // the methods below
}

gk_obj_t serial_reset_input_buffer(gk_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(as_serial(self));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

gk_obj_t serial_reset_output_buffer(gk_obj_t self) {
    common_hal_usb_cdc_serial_reset_output_buffer(as_serial(self));
    return gk_const_none;
}
GK_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

// The generic entries reach the channel through serial_stream_p, so they depend on the type below
// naming it as its protocol; the two reset methods bypass it and call the channel directly.
const gk_rom_map_elem_t serial_locals_dict_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&gk_stream_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
    {GK_ROM_QSTR(GK_QSTR_readline), GK_ROM_PTR(&gk_stream_unbuffered_readline_obj)},
    {GK_ROM_QSTR(GK_QSTR_readlines), GK_ROM_PTR(&gk_stream_unbuffered_readlines_obj)},
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
    {GK_ROM_QSTR(GK_QSTR_flush), GK_ROM_PTR(&gk_stream_flush_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset_input_buffer), GK_ROM_PTR(&serial_reset_input_buffer_obj)},
    {GK_ROM_QSTR(GK_QSTR_reset_output_buffer), GK_ROM_PTR(&serial_reset_output_buffer_obj)},
};
GK_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_dict_table);

}  // namespace

// The stream flag lets a for loop over the object read it line by line.
GK_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, GK_QSTR_Serial, GK_TYPE_FLAG_ITER_IS_STREAM,
    attr, serial_attr,
    protocol, &serial_stream_p,
    locals_dict, &serial_locals_dict);

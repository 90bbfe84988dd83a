// usb_hid.Device's Python interface: the constructor's checks, send_report,
// get_last_received_report, the usage properties and the built-in devices.
#include "shared-bindings/usb_hid/Device.h"

#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/property.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Gives Python the HID device type: the constructor checks its arguments before anything is built,
// then common_hal_usb_hid_device_construct makes the object and its record from the checked
// values. Methods and property getters first unwrap self to the native object, so instances of
// Python subclasses work too and an unrelated self raises TypeError. Reports then pass to and from
// the portable functions, while the usage properties read the record the object points to. The
// locals table also carries the ready-made devices.
usb_hid_device_obj_t *as_device(gk_obj_t self_in) {
    gk_obj_t native = gk_obj_cast_to_native_base(self_in, &usb_hid_device_type);
    if (native == GK_OBJ_NULL) {
        gk_raise_TypeError_varg(GK_ERROR_TEXT("%q must be of type %q, not %q"), GK_QSTR_self, GK_QSTR_Device,
                                gk_obj_get_type_qstr(self_in));
    }
    return gk_obj_cast<usb_hid_device_obj_t>(native);
}

// The sentinel in the value position makes this a load, so a list, a tuple or a bytes object can
// all serve as the sequence.
gk_obj_t item(gk_obj_t sequence, size_t index) {
    return gk_obj_subscr(sequence, GK_OBJ_NEW_SMALL_INT(index), GK_OBJ_SENTINEL);
}

// Every entry of `sequence` must be 0..255; the first six are kept in `out`.
void take_bytes(gk_obj_t sequence, size_t length, uint8_t *out, qstr name) {
    // The loop covers the whole sequence, not just the part that fits, so a seventh entry of 300
    // raises its range error before device_make_new gets to refuse the count. The index test keeps
    // writes inside the six slots of out.
    for (size_t i = 0; i < length; ++i) {
        gk_int_t value = gk_arg_validate_int_range(gk_obj_get_int(item(sequence, i)), 0, 255, name);
        if (i < USB_HID_MAX_REPORT_IDS) {
            out[i] = uint8_t(value);
        }
    }
}

// The arguments are keyword-only and required, so the None and 0 defaults in the table are never
// used. The first check to fail raises, and at that point no device has been constructed.
gk_obj_t device_make_new(const gk_obj_type_t *type, size_t n_args, size_t n_kw, const gk_obj_t *args) {
    enum { ARG_report_descriptor, ARG_usage_page, ARG_usage, ARG_report_ids, ARG_in_report_lengths,
           ARG_out_report_lengths };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_report_descriptor, GK_ARG_OBJ | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_usage_page, GK_ARG_INT | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_int = 0}},
        {GK_QSTR_usage, GK_ARG_INT | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_int = 0}},
        {GK_QSTR_report_ids, GK_ARG_OBJ | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_in_report_lengths, GK_ARG_OBJ | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_out_report_lengths, GK_ARG_OBJ | GK_ARG_KW_ONLY | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all_kw_array(n_args, n_kw, args, GK_ARRAY_SIZE(allowed), allowed, val);

    gk_buffer_info_t descriptor;
    // The bytes are only borrowed from the caller's object, which is enough because the construct
    // call makes its own heap copy.
    gk_get_buffer_raise(val[ARG_report_descriptor].u_obj, &descriptor, GK_BUFFER_READ);
    // Its length goes into a 16-bit field of the HID descriptor.
    gk_arg_validate_length_max(descriptor.len, USB_HID_MAX_REPORT_DESCRIPTOR_LENGTH, GK_QSTR_report_descriptor);
    // Page 0 is refused while usage 0 is allowed. Both upper bounds match the uint16_t casts in
    // the construct call, so neither cast can lose bits.
    gk_int_t usage_page = gk_arg_validate_int_range(val[ARG_usage_page].u_int, 1, 0xFFFF, GK_QSTR_usage_page);
    gk_int_t usage = gk_arg_validate_int_range(val[ARG_usage].u_int, 0, 0xFFFF, GK_QSTR_usage);

    gk_obj_t ids = val[ARG_report_ids].u_obj;
    gk_obj_t in_lengths = val[ARG_in_report_lengths].u_obj;
    gk_obj_t out_lengths = val[ARG_out_report_lengths].u_obj;
    // An empty report_ids raises here, which ensures that take_bytes has filled report_ids[0]
    // before it is read below.
    size_t count = gk_arg_validate_length_min(size_t(gk_obj_get_int(gk_obj_len(ids))), 1, GK_QSTR_report_ids);
    // The three sequences run in parallel, entry i of each belonging to the same report. Without
    // this test a shorter length sequence would be indexed past its end in take_bytes, since count
    // comes from report_ids alone.
    if (size_t(gk_obj_get_int(gk_obj_len(in_lengths))) != count ||
        size_t(gk_obj_get_int(gk_obj_len(out_lengths))) != count) {
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q, %q, and %q must all be the same length"), GK_QSTR_report_ids,
                                 GK_QSTR_in_report_lengths, GK_QSTR_out_report_lengths);
    }
    // These start uninitialised and are filled only up to count, so entries from count onward must
    // not be read.
    uint8_t report_ids[USB_HID_MAX_REPORT_IDS];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS];
    take_bytes(ids, count, report_ids, GK_QSTR_report_ids);
    take_bytes(in_lengths, count, in_report_lengths, GK_QSTR_in_report_lengths);
    take_bytes(out_lengths, count, out_report_lengths, GK_QSTR_out_report_lengths);
    // Report ID 0 means "no IDs": such a device has exactly one report.
    if (report_ids[0] == 0 && count > 1) {
        // IDs of (0, 5) end up here, while (0,) passes.
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q length must be %d"), GK_QSTR_report_id_space_0, 1);
    }
    // This can wait until after take_bytes because that function drops entries past the sixth.
    // From here on count is 1 to 6 and each array is filled for every index below it.
    gk_arg_validate_length_max(count, USB_HID_MAX_REPORT_IDS, GK_QSTR_report_ids);

    return common_hal_usb_hid_device_construct(type, static_cast<const uint8_t *>(descriptor.buf), descriptor.len,
                                               uint16_t(usage_page), uint16_t(usage), count, report_ids,
                                               in_report_lengths, out_report_lengths);
}

// A report_id argument: -1 for None (the device's only ID).
gk_int_t report_id_of(gk_obj_t value) {
    return value == gk_const_none ? -1 : gk_obj_get_int(value);
}

gk_obj_t device_send_report(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_report, ARG_report_id };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_report, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_report_id, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    usb_hid_device_obj_t *self = as_device(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    gk_buffer_info_t report;
    // The buffer is borrowed for the call. Its length is not checked here: the portable function
    // raises ValueError when it is wrong.
    gk_get_buffer_raise(val[ARG_report].u_obj, &report, GK_BUFFER_READ);
    common_hal_usb_hid_device_send_report(self, static_cast<const uint8_t *>(report.buf), report.len,
                                          report_id_of(val[ARG_report_id].u_obj));
    return gk_const_none;
}
// The minimum of 2 counts self and report, so args[0] exists and n_args - 1 cannot wrap below
// zero.
GK_DEFINE_CONST_FUN_OBJ_KW(device_send_report_obj, 2, device_send_report);

gk_obj_t device_get_last_received_report(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_report_id };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_report_id, GK_ARG_OBJ, {.u_rom_obj = GK_ROM_NONE}},
    };
    usb_hid_device_obj_t *self = as_device(args[0]);
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args - 1, args + 1, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    return common_hal_usb_hid_device_get_last_received_report(self, report_id_of(val[ARG_report_id].u_obj));
}
// The minimum of 1 is self alone; leaving out report_id acts like passing None.
GK_DEFINE_CONST_FUN_OBJ_KW(device_get_last_received_report_obj, 1, device_get_last_received_report);

// The constructor limits the value to 16 bits, so it fits a small int and needs no allocation.
gk_obj_t device_get_usage_page(gk_obj_t self_in) { return GK_OBJ_NEW_SMALL_INT(as_device(self_in)->device->usage_page); }
GK_DEFINE_CONST_FUN_OBJ_1(device_get_usage_page_obj, device_get_usage_page);

gk_obj_t device_get_usage(gk_obj_t self_in) { return GK_OBJ_NEW_SMALL_INT(as_device(self_in)->device->usage); }
GK_DEFINE_CONST_FUN_OBJ_1(device_get_usage_obj, device_get_usage);

// None in the setter's place leaves both properties read-only.
KR_DEFINE_PROPERTY(device_usage_page_obj, GK_ROM_PTR(&device_get_usage_page_obj), GK_ROM_NONE);
KR_DEFINE_PROPERTY(device_usage_obj, GK_ROM_PTR(&device_get_usage_obj), GK_ROM_NONE);

// The last three entries are addresses of existing objects, so Device.KEYBOARD gives the same
// object at each access.
const gk_rom_map_elem_t device_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_send_report), GK_ROM_PTR(&device_send_report_obj)},
    {GK_ROM_QSTR(GK_QSTR_get_last_received_report), GK_ROM_PTR(&device_get_last_received_report_obj)},
    {GK_ROM_QSTR(GK_QSTR_usage_page), GK_ROM_PTR(&device_usage_page_obj)},
    {GK_ROM_QSTR(GK_QSTR_usage), GK_ROM_PTR(&device_usage_obj)},
    {GK_ROM_QSTR(GK_QSTR_KEYBOARD), GK_ROM_PTR(&usb_hid_device_keyboard_obj)},
    {GK_ROM_QSTR(GK_QSTR_MOUSE), GK_ROM_PTR(&usb_hid_device_mouse_obj)},
    {GK_ROM_QSTR(GK_QSTR_CONSUMER_CONTROL), GK_ROM_PTR(&usb_hid_device_consumer_control_obj)},
};
GK_DEFINE_CONST_DICT(device_locals, device_locals_table);

}  // namespace

// The flag marks the type as holding property objects, which attribute access must call instead of
// handing back as they are.
GK_DEFINE_CONST_OBJ_TYPE(usb_hid_device_type, GK_QSTR_Device, GK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, device_make_new,
    locals_dict, &device_locals);

// The usb_hid module: the HID devices the board offers (enable, disable in
// boot.py), the ones it offers now (devices), whether the host chose the boot
// protocol, and the interface's name.
//
// The globals table is writable memory: `devices` is refreshed from the HID
// function each time the module is imported and whenever enable changes the
// choice, so each run sees the devices of its own set-up.
#include "py/args.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/misc.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/usb_hid/Device.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Builds the usb_hid module around a table in RAM whose devices entry changes over time. Both
// enable and disable end in one helper that checks the device sequence, gathers pointers to the
// records and hands them to common_hal_usb_hid_enable. On success the devices entry is refreshed
// from the HID function; a refused call raises and leaves the entry as it was. Importing the
// module runs the same refresh through __init__. The choice can be changed only before USB has
// started.
enum : size_t { GLOBAL_DEVICES = 2 };

// Declared ahead because the function objects go into the table below, while some of these
// functions reach that table through publish_devices.
gk_obj_t usb_hid_init();
gk_obj_t usb_hid_enable(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args);
gk_obj_t usb_hid_disable();
gk_obj_t usb_hid_get_boot_device();
gk_obj_t usb_hid_set_interface_name(gk_obj_t name);
GK_DEFINE_CONST_FUN_OBJ_0(usb_hid_init_obj, usb_hid_init);
GK_DEFINE_CONST_FUN_OBJ_KW(usb_hid_enable_obj, 1, usb_hid_enable);
GK_DEFINE_CONST_FUN_OBJ_0(usb_hid_disable_obj, usb_hid_disable);
GK_DEFINE_CONST_FUN_OBJ_0(usb_hid_get_boot_device_obj, usb_hid_get_boot_device);
GK_DEFINE_CONST_FUN_OBJ_1(usb_hid_set_interface_name_obj, usb_hid_set_interface_name);

// devices must stay at index 2, counting __name__ as 0, because publish_devices writes by
// GLOBAL_DEVICES and not by name. Its None lasts until the first refresh.
gk_map_elem_t usb_hid_module_globals_table[] = {
    {GK_ROM_QSTR(GK_QSTR___name__), GK_ROM_QSTR(GK_QSTR_usb_hid)},
    {GK_ROM_QSTR(GK_QSTR_Device), GK_ROM_PTR(&usb_hid_device_type)},
    {GK_ROM_QSTR(GK_QSTR_devices), gk_const_none},
    {GK_ROM_QSTR(GK_QSTR___init__), GK_ROM_PTR(&usb_hid_init_obj)},
    {GK_ROM_QSTR(GK_QSTR_enable), GK_ROM_PTR(&usb_hid_enable_obj)},
    {GK_ROM_QSTR(GK_QSTR_disable), GK_ROM_PTR(&usb_hid_disable_obj)},
    {GK_ROM_QSTR(GK_QSTR_get_boot_device), GK_ROM_PTR(&usb_hid_get_boot_device_obj)},
    {GK_ROM_QSTR(GK_QSTR_set_interface_name), GK_ROM_PTR(&usb_hid_set_interface_name_obj)},
};

// is_fixed keeps Python code from rebinding entries, while publish_devices writes the table
// directly. is_ordered makes lookups scan in order, so the entries need no hash placement.
gk_obj_dict_t usb_hid_module_globals = {
    .base = {&gk_type_dict},
    .map = {
        .all_keys_are_qstrs = 1,
        .is_fixed = 1,
        .is_ordered = 1,
        .used = GK_ARRAY_SIZE(usb_hid_module_globals_table),
        .alloc = GK_ARRAY_SIZE(usb_hid_module_globals_table),
        .table = usb_hid_module_globals_table,
    },
};

void publish_devices() { usb_hid_module_globals_table[GLOBAL_DEVICES].value = shared_module_usb_hid_devices(); }

gk_obj_t usb_hid_init() {
    publish_devices();
    return gk_const_none;
}

[[noreturn]] void raise_too_late() { gk_raise_RuntimeError(GK_ERROR_TEXT("Cannot change USB devices now")); }

void enable(gk_obj_t devices, gk_int_t boot_device) {
    // Tested first, so once USB has started even an invalid sequence gives this error.
    if (usb_started()) {
        raise_too_late();
    }
    size_t count = size_t(gk_obj_get_int(gk_obj_len(devices)));
    // Must precede the loop, as records has room for only USB_HID_MAX_DEVICES pointers.
    gk_arg_validate_length_max(count, USB_HID_MAX_DEVICES, GK_QSTR_devices);
    const usb_hid_device_t *records[USB_HID_MAX_DEVICES];
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        gk_obj_t device = gk_obj_subscr(devices, GK_OBJ_NEW_SMALL_INT(i), GK_OBJ_SENTINEL);
        // The cast on the next line relies on this check.
        gk_arg_validate_type(device, &usb_hid_device_type, GK_QSTR_devices);
        records[i] = gk_obj_cast<usb_hid_device_obj_t>(device)->device;
        // Descriptors that fit a 16-bit length alone may not fit together: 40000 and 30000 bytes
        // make 70000, which the check after the loop refuses.
        total += records[i]->report_descriptor_length;
    }
    // The combined descriptor's length travels in a 16-bit field too.
    gk_arg_validate_length_max(total, USB_HID_MAX_REPORT_DESCRIPTOR_LENGTH, GK_QSTR_report_descriptor);
    switch (common_hal_usb_hid_enable(records, count, uint8_t(boot_device))) {
    case usb_hid_enable_result::ok:
        break;
    case usb_hid_enable_result::no_memory:
        // m_malloc_fail raises MemoryError and does not return, so control cannot run on into the
        // default case.
        m_malloc_fail(total);
    default:
        raise_too_late();
    }
    publish_devices();
}

// enable(devices, boot_device=0)
gk_obj_t usb_hid_enable(size_t n_args, const gk_obj_t *args, gk_map_t *kw_args) {
    enum { ARG_devices, ARG_boot_device };
    static const gk_arg_t allowed[] = {
        {GK_QSTR_devices, GK_ARG_OBJ | GK_ARG_REQUIRED, {.u_rom_obj = GK_ROM_NONE}},
        {GK_QSTR_boot_device, GK_ARG_INT, {.u_int = 0}},
    };
    gk_arg_val_t val[GK_ARRAY_SIZE(allowed)];
    gk_arg_parse_all(n_args, args, kw_args, GK_ARRAY_SIZE(allowed), allowed, val);
    // The range 0 to 2 also makes the uint8_t cast in enable exact.
    gk_int_t boot_device = gk_arg_validate_int_range(val[ARG_boot_device].u_int, 0, 2, GK_QSTR_boot_device);
    enable(val[ARG_devices].u_obj, boot_device);
    return gk_const_none;
}

gk_obj_t usb_hid_disable() {
    // An empty tuple gives a count and total of 0 and skips the loop, but the test for USB having
    // started still applies.
    enable(gk_const_empty_tuple, 0);
    return gk_const_none;
}

gk_obj_t usb_hid_get_boot_device() { return GK_OBJ_NEW_SMALL_INT(common_hal_usb_hid_get_boot_device()); }

gk_obj_t usb_hid_set_interface_name(gk_obj_t name) {
    gk_buffer_info_t info;
    gk_get_buffer_raise(name, &info, GK_BUFFER_READ);
    // Length counts bytes, not characters: in a str, a letter such as é takes two.
    gk_arg_validate_length_range(info.len, 1, USB_INTERFACE_NAME_MAX_LENGTH, GK_QSTR_interface_name);
    if (!common_hal_usb_hid_set_interface_name(static_cast<const uint8_t *>(info.buf), info.len)) {
        m_malloc_fail(USB_INTERFACE_NAME_MAX_LENGTH + 2);
    }
    return gk_const_none;
}

}  // namespace

GK_DEFINE_BUILTIN_MODULE(usb_hid, usb_hid_module_globals);

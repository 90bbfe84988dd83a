// usb_hid.devices as a static tuple of static handles, rebuilt from the HID
// function's published records whenever the module is imported or enable
// changes them: nothing in it lives on an interpreter heap, which is gone
// between runs while the records stay.
#include "shared-module/usb_hid/__init__.h"

#include "py/objtuple.h"
#include "shared-bindings/usb_hid/Device.h"
#include "shared-module/usb_hid/Device.h"

namespace {

usb_hid_device_obj_t handles[USB_HID_MAX_DEVICES];

// The layout of a tuple record with room for every device.
struct devices_tuple_t {
    gk_obj_base_t base;
    size_t len;
    gk_obj_t items[USB_HID_MAX_DEVICES];
};
static_assert(offsetof(devices_tuple_t, items) == offsetof(gk_obj_tuple_t, items));
devices_tuple_t devices_tuple = {{&gk_type_tuple}, 0, {}};

}  // namespace

gk_obj_t shared_module_usb_hid_devices() {
    size_t count;
    usb_hid_device_t *records = usb_hid_published_devices(&count);
    if (!records) {
        return gk_const_none;
    }
    if (count == 0) {
        return gk_const_empty_tuple;
    }
    for (size_t i = 0; i < count; ++i) {
        handles[i] = {{&usb_hid_device_type}, &records[i]};
        devices_tuple.items[i] = GK_OBJ_FROM_PTR(&handles[i]);
    }
    devices_tuple.len = count;
    return GK_OBJ_FROM_PTR(&devices_tuple);
}

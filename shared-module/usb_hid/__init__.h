// The usb_hid module's view of the HID function: the value of usb_hid.devices.
#pragma once

#include "py/obj.h"

// None before boot.py chose devices and before the first set-up, else a tuple
// of handles on the published records (shared-module/usb_hid/Device.h). The
// tuple and its handles are static, so the value stays valid across runs.
gk_obj_t shared_module_usb_hid_devices();

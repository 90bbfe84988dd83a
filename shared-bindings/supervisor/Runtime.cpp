// supervisor.runtime: the supervisor's state as properties of one constant
// object. Only autoreload and rgb_status_brightness can be set; setting
// ble_workflow raises NotImplementedError (the board has no Bluetooth).
#include "py/argcheck.h"
#include "py/args.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/usb/usb.h"

namespace {

// One attribute hook serves the whole object: runtime_attr reads from dest what kind of access is
// wanted and passes it to load or store, which choose by attribute name. State is asked for afresh
// at each read and not cached here. A name that neither handles leaves dest as it was, which tells
// the caller that the access failed.
bool load(qstr attr, gk_obj_t *value) {
    switch (attr) {
    case GK_QSTR_usb_connected: *value = gk_obj_new_bool(usb_connected()); return true;
    case GK_QSTR_serial_connected: *value = gk_obj_new_bool(serial_connected()); return true;
    case GK_QSTR_serial_bytes_available: *value = gk_obj_new_int_from_uint(serial_bytes_available()); return true;
    case GK_QSTR_run_reason:
        *value = kr_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
        return true;
    case GK_QSTR_safe_mode_reason:
        *value = kr_enum_find(&supervisor_safe_mode_reason_type, get_safe_mode());
        return true;
    case GK_QSTR_autoreload: *value = gk_obj_new_bool(autoreload_is_enabled()); return true;
    case GK_QSTR_ble_workflow: *value = gk_const_false; return true;
    case GK_QSTR_rgb_status_brightness: *value = GK_OBJ_NEW_SMALL_INT(get_status_brightness()); return true;
    case GK_QSTR_display: *value = gk_const_none; return true;
    default: return false;
    }
}

bool store(qstr attr, gk_obj_t value) {
    switch (attr) {
    case GK_QSTR_autoreload:
        shared_module_supervisor_set_autoreload(gk_obj_is_true(value));
        return true;
    case GK_QSTR_ble_workflow:
        // The raise does not return, so control never falls through into the brightness case.
        gk_raise_NotImplementedError(nullptr);
    case GK_QSTR_rgb_status_brightness:
        // The range check must precede the narrowing to uint8_t: 256 would otherwise wrap to 0 and
        // turn the brightness down without an error.
        set_status_brightness(uint8_t(gk_arg_validate_int_range(gk_obj_get_int(value), 0, 255, GK_QSTR_brightness)));
        return true;
    default:
        return false;
    }
}

void runtime_attr(gk_obj_t, qstr attr, gk_obj_t *dest) {
    // A null dest[0] asks for a load. The sentinel there asks for a store of dest[1], or for a
    // delete when dest[1] is null.
    if (dest[0] == GK_OBJ_NULL) {
        // The result can be ignored: for an unknown name dest[0] stays null, which already means
        // not found.
        load(attr, &dest[0]);
    } else if (dest[0] == GK_OBJ_SENTINEL && dest[1] != GK_OBJ_NULL && store(attr, dest[1])) {
        // Clearing dest[0] reports success. Deletes and read-only names such as run_reason skip
        // this, so the sentinel remains.
        dest[0] = GK_OBJ_NULL;
    }
}

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, GK_QSTR_Runtime, GK_TYPE_FLAG_NONE,
    attr, runtime_attr);

const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj = {{&supervisor_runtime_type}};

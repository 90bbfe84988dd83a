// Dispatch of the DigitalInOut protocol: the native table when the object's
// type has one, else the object's Python members.
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// A bus deinitialised while it was using its lines (a line written in
// Python may deinitialise it) has null in their place.
const digitalinout_p_t *native_protocol(gk_obj_t obj) {
    if (obj == GK_OBJ_NULL) {
        raise_deinited_error();
    }
    const gk_obj_type_t *type = gk_obj_get_type(obj);
    if (!GK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const auto *protocol = static_cast<const digitalinout_p_t *>(GK_OBJ_TYPE_GET_SLOT(type, protocol));
    return protocol->name == GK_QSTR_DigitalInOut ? protocol : nullptr;
}

// The member `attr` of `obj` (method and self in dest), or null in dest[0].
void find_member(gk_obj_t obj, qstr attr, gk_obj_t dest[2]) {
    gk_load_method_protected(obj, attr, dest, false);
}

void require_members(gk_obj_t obj, const uint16_t *names, gk_rom_error_text_t missing) {
    for (; *names; ++names) {
        gk_obj_t dest[2];
        find_member(obj, *names, dest);
        if (dest[0] == GK_OBJ_NULL) {
            gk_raise_TypeError_varg(missing, gk_obj_get_type_qstr(obj), (qstr)*names);
        }
    }
}

gk_obj_t new_digitalinout(const mcu_pin_obj_t *pin, qstr arg_name, bool use_port_allocation) {
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        if (!self) {
            gk_raise_ValueError_varg(GK_ERROR_TEXT("%q init failed"), arg_name);
        }
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = gk_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        gk_raise_ValueError_varg(GK_ERROR_TEXT("%q init failed"), arg_name);
    }
    return GK_OBJ_FROM_PTR(self);
}

gk_obj_t pull_object(digitalio_pull_t pull) { return digitalio_pull_to_obj(pull); }

}  // namespace

gk_obj_t digitalinout_protocol_from_pin(gk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    if (allow_none && obj == gk_const_none) {
        return gk_const_none;
    }
    if (gk_obj_is_exact_type(obj, &mcu_pin_type)) {
        const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
        gk_obj_t made = new_digitalinout(pin, arg_name, use_port_allocation);
        *owns_pin = true;
        return made;
    }
    if (native_protocol(obj)) {
        return obj;
    }
    static const uint16_t methods[] = {GK_QSTR_deinit, GK_QSTR_switch_to_input, GK_QSTR_switch_to_output, 0};
    static const uint16_t attributes[] = {GK_QSTR_deinited, GK_QSTR_direction, GK_QSTR_value, GK_QSTR_drive_mode,
                                          GK_QSTR_pull, 0};
    require_members(obj, methods, GK_ERROR_TEXT("%q object missing '%q' method"));
    require_members(obj, attributes, GK_ERROR_TEXT("%q object missing '%q' attribute"));
    return obj;
}

void digitalinout_protocol_deinit(gk_obj_t self) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->deinit) {
        p->deinit(self);
        return;
    }
    gk_obj_t call[2];
    gk_load_method(self, GK_QSTR_deinit, call);
    gk_call_method_n_kw(0, 0, call);
}

bool digitalinout_protocol_deinited(gk_obj_t self) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->deinited) {
        return p->deinited(self);
    }
    return gk_obj_is_true(gk_load_attr(self, GK_QSTR_deinited));
}

digitalinout_result_t digitalinout_protocol_switch_to_input(gk_obj_t self, digitalio_pull_t pull) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->switch_to_input) {
        return p->switch_to_input(self, pull);
    }
    gk_obj_t call[3];
    find_member(self, GK_QSTR_switch_to_input, call);
    if (call[0] == GK_OBJ_NULL) {
        return DIGITALINOUT_PIN_BUSY;
    }
    call[2] = pull_object(pull);
    gk_call_method_n_kw(1, 0, call);
    return DIGITALINOUT_OK;
}

digitalinout_result_t digitalinout_protocol_switch_to_output(gk_obj_t self, bool value,
                                                             digitalio_drive_mode_t drive_mode) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->switch_to_output) {
        return p->switch_to_output(self, value, drive_mode);
    }
    gk_obj_t call[4];
    find_member(self, GK_QSTR_switch_to_output, call);
    if (call[0] == GK_OBJ_NULL) {
        gk_raise_TypeError(GK_ERROR_TEXT("object does not support DigitalInOut protocol"));
    }
    call[2] = gk_obj_new_bool(value);
    call[3] = drive_mode == DRIVE_MODE_OPEN_DRAIN ? GK_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
                                                  : GK_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
    gk_call_method_n_kw(2, 0, call);
    return DIGITALINOUT_OK;
}

digitalinout_result_t digitalinout_protocol_set_value(gk_obj_t self, bool value) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->set_value) {
        return p->set_value(self, value);
    }
    gk_store_attr(self, GK_QSTR_value, gk_obj_new_bool(value));
    return DIGITALINOUT_OK;
}

digitalinout_result_t digitalinout_protocol_get_value(gk_obj_t self, bool *value) {
    if (const digitalinout_p_t *p = native_protocol(self); p && p->get_value) {
        return p->get_value(self, value);
    }
    *value = gk_obj_is_true(gk_load_attr(self, GK_QSTR_value));
    return DIGITALINOUT_OK;
}

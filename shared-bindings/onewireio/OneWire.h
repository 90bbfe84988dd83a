// onewireio.OneWire: the 1-Wire bus primitives (reset, read a bit, write a
// bit) on one pin.
//
// The portable layer (shared_module_onewireio_onewire_*) works on a bus that
// is not deinitialised (the bindings check).
#pragma once

#include "py/obj.h"
#include "shared-module/onewireio/OneWire.h"

extern const gk_obj_type_t onewireio_onewire_type;

// Claims the free `pin`; ValueError "Pin in use" when its DigitalInOut
// cannot be made.
void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin);
void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self);
// False when a device answered with a presence pulse and the bus came back
// high; true with no device, or a bus stuck low.
bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self);
void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool value);

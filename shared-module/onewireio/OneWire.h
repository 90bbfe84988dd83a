// The record of a 1-Wire bus: the DigitalInOut of its one pin, held inside
// the bus object itself.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct onewireio_onewire_obj_t {
    gk_obj_base_t base;
    digitalio_digitalinout_obj_t pin;  // its own type field is DigitalInOut's
};

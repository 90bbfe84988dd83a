// usb_midi.PortIn: the MIDI bytes the host sends, from the stack's stream on
// cable 0. The type has one constant instance; it holds no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct usb_midi_portin_obj_t {
    gk_obj_base_t base;
};

// Up to `length` (> 0) received bytes, without waiting: 0 when none.
size_t common_hal_usb_midi_portin_read(usb_midi_portin_obj_t *self, uint8_t *data, size_t length);
bool common_hal_usb_midi_portin_bytes_available(usb_midi_portin_obj_t *self);

// usb_midi.PortOut: MIDI bytes for the host, into the stack's stream on cable
// 0, which packs them into USB-MIDI event packets. One constant instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct usb_midi_portout_obj_t {
    gk_obj_base_t base;
};

// The bytes the stack took (fewer than `length` when its FIFO is full).
size_t common_hal_usb_midi_portout_write(usb_midi_portout_obj_t *self, const uint8_t *data, size_t length);
// The host has configured the MIDI interface.
bool common_hal_usb_midi_portout_ready_to_tx(usb_midi_portout_obj_t *self);

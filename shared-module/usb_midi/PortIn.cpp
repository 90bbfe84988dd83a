// usb_midi.PortIn over the stack's MIDI stream (interface 0, cable 0).
#include "shared-module/usb_midi/PortIn.h"

#include "lib/usb/usb_device.h"

size_t common_hal_usb_midi_portin_read(usb_midi_portin_obj_t *, uint8_t *data, size_t length) {
    return tud_midi_n_stream_read(0, 0, data, uint32_t(length));
}

bool common_hal_usb_midi_portin_bytes_available(usb_midi_portin_obj_t *) { return tud_midi_n_available(0, 0) > 0; }

// usb_midi.PortOut over the stack's MIDI stream (interface 0, cable 0).
#include "shared-module/usb_midi/PortOut.h"

#include "lib/usb/usb_device.h"

size_t common_hal_usb_midi_portout_write(usb_midi_portout_obj_t *, const uint8_t *data, size_t length) {
    return tud_midi_n_stream_write(0, 0, data, uint32_t(length));
}

bool common_hal_usb_midi_portout_ready_to_tx(usb_midi_portout_obj_t *) { return tud_midi_n_mounted(0); }

// usb_midi.PortOut: a binary output stream (write) over the portable port
// (shared-module/usb_midi/PortOut.h).
#pragma once

#include "py/obj.h"
#include "shared-module/usb_midi/PortOut.h"

extern const gk_obj_type_t usb_midi_portout_type;
extern usb_midi_portout_obj_t usb_midi_portout_obj;

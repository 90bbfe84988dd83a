// usb_midi.PortIn: a binary input stream (read, readinto) over the portable
// port (shared-module/usb_midi/PortIn.h).
#pragma once

#include "py/obj.h"
#include "shared-module/usb_midi/PortIn.h"

extern const gk_obj_type_t usb_midi_portin_type;
extern usb_midi_portin_obj_t usb_midi_portin_obj;

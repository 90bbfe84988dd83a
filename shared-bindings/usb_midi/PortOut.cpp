// usb_midi.PortOut's stream protocol: a write returns the bytes the stack
// took; poll reports it writable while the host has the interface configured.
#include "shared-bindings/usb_midi/PortOut.h"

#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/stream.h"

// Connects the PortOut object to Python's generic write method. That method calls the protocol
// table's write slot, which forwards to the portable port and passes its count back, and poll
// requests arrive at the ioctl slot.
usb_midi_portout_obj_t usb_midi_portout_obj = {{&usb_midi_portout_type}};

namespace {

gk_uint_t portout_write(gk_obj_t self_in, const void *buf, gk_uint_t size, int *) {
    return common_hal_usb_midi_portout_write(gk_obj_cast<usb_midi_portout_obj_t>(self_in),
                                             static_cast<const uint8_t *>(buf), size);
}

gk_uint_t portout_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    // Flush is refused with EINVAL like any request other than poll.
    if (request != GK_STREAM_POLL) {
        *errcode = GK_EINVAL;
        return GK_STREAM_ERROR;
    }
    bool writable = common_hal_usb_midi_portout_ready_to_tx(gk_obj_cast<usb_midi_portout_obj_t>(self_in));
    // The result is either the write bit or 0: polling for reading alone yields 0 even when the
    // port is ready.
    return arg & GK_STREAM_POLL_WR && writable ? gk_uint_t(GK_STREAM_POLL_WR) : 0;
}

// The null read slot makes the port output only.
constexpr gk_stream_p_t portout_stream_p = {
    .name = 0,
    .read = nullptr,
    .write = portout_write,
    .ioctl = portout_ioctl,
};

const gk_rom_map_elem_t portout_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_write), GK_ROM_PTR(&gk_stream_write_obj)},
};
GK_DEFINE_CONST_DICT(portout_locals, portout_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(usb_midi_portout_type, GK_QSTR_PortOut, GK_TYPE_FLAG_NONE,
    protocol, &portout_stream_p,
    locals_dict, &portout_locals);

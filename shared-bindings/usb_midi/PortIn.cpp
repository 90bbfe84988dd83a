// usb_midi.PortIn's stream protocol: reads take what has arrived and never
// wait (nothing received reads as no bytes); poll reports it readable while
// bytes wait.
#include "shared-bindings/usb_midi/PortIn.h"

#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/stream.h"

// Connects the PortIn object to Python's stream methods. The generic read and readinto call the
// protocol table's read slot, which forwards to the portable port, and poll requests arrive at the
// ioctl slot.
usb_midi_portin_obj_t usb_midi_portin_obj = {{&usb_midi_portin_type}};

namespace {

gk_uint_t portin_read(gk_obj_t self_in, void *buf, gk_uint_t size, int *) {
    return common_hal_usb_midi_portin_read(gk_obj_cast<usb_midi_portin_obj_t>(self_in), static_cast<uint8_t *>(buf),
                                           size);
}

gk_uint_t portin_ioctl(gk_obj_t self_in, gk_uint_t request, uintptr_t arg, int *errcode) {
    // Poll is the one request supported; others, flush among them, fail with EINVAL.
    if (request != GK_STREAM_POLL) {
        *errcode = GK_EINVAL;
        return GK_STREAM_ERROR;
    }
    bool readable = common_hal_usb_midi_portin_bytes_available(gk_obj_cast<usb_midi_portin_obj_t>(self_in));
    // & binds tighter than &&, so the read bit must be asked for and bytes must be waiting;
    // polling for writing alone yields 0.
    return arg & GK_STREAM_POLL_RD && readable ? gk_uint_t(GK_STREAM_POLL_RD) : 0;
}

// The null write slot makes the port input only.
constexpr gk_stream_p_t portin_stream_p = {
    .name = 0,
    .read = portin_read,
    .write = nullptr,
    .ioctl = portin_ioctl,
};

const gk_rom_map_elem_t portin_locals_table[] = {
    {GK_ROM_QSTR(GK_QSTR_read), GK_ROM_PTR(&gk_stream_read_obj)},
    {GK_ROM_QSTR(GK_QSTR_readinto), GK_ROM_PTR(&gk_stream_readinto_obj)},
};
GK_DEFINE_CONST_DICT(portin_locals, portin_locals_table);

}  // namespace

GK_DEFINE_CONST_OBJ_TYPE(usb_midi_portin_type, GK_QSTR_PortIn, GK_TYPE_FLAG_NONE,
    protocol, &portin_stream_p,
    locals_dict, &portin_locals);

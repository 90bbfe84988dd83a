// USB-MIDI class driver: an audio-control interface and a MIDI-streaming
// interface with one bulk endpoint each way, carrying 4-byte event packets.
//
// A packet is a header byte (cable number in the high nibble, code index in the
// low nibble) and up to three MIDI bytes. The firmware works with MIDI byte
// streams; this driver converts. Received packets wait in a 128-byte FIFO; a
// bulk transfer that does not fit is held in the endpoint buffer and drained
// into the FIFO as the firmware reads, and the endpoint is re-armed only once
// the buffer is empty, so the host is held off rather than dropped. A partial
// packet at the end of a transfer is discarded. Outgoing bytes are parsed with
// running status; system real-time bytes go out at once in their own packet,
// even in the middle of another message, and SysEx is cut into three-byte
// packets ended by the packet type that says how many bytes the last one holds.
#include <string.h>

#include "lib/usb/usb_device.h"
#include "lib/usb/usb_fifo.h"
#include "lib/usb/usbd_class.h"

namespace {

constexpr uint16_t bulk_buffer_size = 512;

// Code index numbers.
enum : uint8_t {
    CIN_SYSTEM_COMMON_2 = 0x2,
    CIN_SYSTEM_COMMON_3 = 0x3,
    CIN_SYSEX_START = 0x4,
    CIN_SYSEX_END_1 = 0x5,  // also a one-byte system common message
    CIN_SYSEX_END_2 = 0x6,
    CIN_SYSEX_END_3 = 0x7,
    CIN_SINGLE_BYTE = 0xF,
};

// MIDI bytes carried by a packet of each code index (0: none, reserved).
constexpr uint8_t cin_length[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

struct encoder_t {
    uint8_t message[3];
    uint8_t count;     // bytes of the message collected
    uint8_t expected;  // its full length, 0 in SysEx
    uint8_t running_status;
    bool in_sysex;
};

struct midi_t {
    bool open;
    uint8_t control_interface;
    uint8_t stream_interface;
    uint8_t ep_in;
    uint8_t ep_out;
    usb_fifo_t rx;
    usb_fifo_t tx;
    uint8_t rx_storage[TUD_MIDI_FIFO_SIZE];
    uint8_t tx_storage[TUD_MIDI_FIFO_SIZE];
    uint16_t held_start;  // received packets not yet moved into the FIFO
    uint16_t held_end;
    uint8_t pending[3];   // bytes of a packet the firmware read only in part
    uint8_t pending_count;
    uint8_t pending_read;
    encoder_t encoder;
    alignas(4) uint8_t out_buffer[bulk_buffer_size];
    alignas(4) uint8_t in_buffer[bulk_buffer_size];
};

midi_t midis[TUD_MIDI_INSTANCES];

midi_t *instance(uint8_t itf) { return itf < TUD_MIDI_INSTANCES && midis[itf].open ? &midis[itf] : nullptr; }

void drain_held(midi_t &m) {
    while (m.held_end - m.held_start >= 4 && usb_fifo_free(&m.rx) >= 4) {
        usb_fifo_write(&m.rx, m.out_buffer + m.held_start, 4);
        m.held_start = (uint16_t)(m.held_start + 4);
    }
    if (m.held_end - m.held_start < 4 && !usbd_edpt_busy(m.ep_out)) {
        m.held_start = m.held_end = 0;
        uint16_t mps = usbd_edpt_max_packet(m.ep_out);
        usbd_edpt_xfer(m.ep_out, m.out_buffer, mps == 0 || mps > bulk_buffer_size ? bulk_buffer_size : mps);
    }
}

void flush_tx(midi_t &m) {
    if (usbd_edpt_busy(m.ep_in) || usb_fifo_count(&m.tx) == 0) return;
    uint32_t n = usb_fifo_read(&m.tx, m.in_buffer, sizeof m.in_buffer);
    usbd_edpt_xfer(m.ep_in, m.in_buffer, (uint16_t)n);
}

void midi_init() {
    for (midi_t &m : midis) {
        m = midi_t{};
        usb_fifo_init(&m.rx, m.rx_storage, TUD_MIDI_FIFO_SIZE);
        usb_fifo_init(&m.tx, m.tx_storage, TUD_MIDI_FIFO_SIZE);
    }
}

void midi_reset() {
    for (midi_t &m : midis) {
        m.open = false;
        usb_fifo_clear(&m.rx);
        usb_fifo_clear(&m.tx);
        m.held_start = m.held_end = 0;
        m.pending_count = m.pending_read = 0;
        m.encoder = encoder_t{};
    }
}

// The audio-control interface (class 1, subclass 1) with its class-specific
// descriptors, then the MIDI-streaming interface (class 1, subclass 3) with its
// jacks and the two bulk endpoints, each followed by its class-specific part.
uint16_t midi_open(const uint8_t *desc, uint16_t length) {
    if (desc[1] != USB_DESC_INTERFACE || desc[0] < 9 || desc[5] != USB_CLASS_AUDIO || desc[6] != 1) return 0;
    midi_t *m = nullptr;
    for (midi_t &candidate : midis) {
        if (!candidate.open) {
            m = &candidate;
            break;
        }
    }
    if (m == nullptr) return 0;
    const uint8_t *end = desc + length;
    const uint8_t *p = usbd_desc_next(desc, end);
    while (p != nullptr && p[1] != USB_DESC_INTERFACE) p = usbd_desc_next(p, end);
    if (p == nullptr || p[0] < 9 || p[5] != USB_CLASS_AUDIO || p[6] != 3) return 0;
    uint8_t stream_interface = p[2];
    uint8_t ep_in = 0, ep_out = 0;
    for (p = usbd_desc_next(p, end); p != nullptr && p[1] != USB_DESC_INTERFACE &&
                                     p[1] != USB_DESC_INTERFACE_ASSOCIATION;
         p = usbd_desc_next(p, end)) {
        if (p[1] != USB_DESC_ENDPOINT || p[0] < 7 || (p[3] & 3) != USB_XFER_BULK) continue;
        if (!usbd_open_endpoint(p, &usbd_midi_driver)) return 0;
        (p[2] & USB_DIR_IN ? ep_in : ep_out) = p[2];
    }
    if (ep_in == 0 || ep_out == 0 || !usbd_bind_interface(desc[2], &usbd_midi_driver) ||
        !usbd_bind_interface(stream_interface, &usbd_midi_driver)) {
        return 0;
    }
    m->open = true;
    m->control_interface = desc[2];
    m->stream_interface = stream_interface;
    m->ep_in = ep_in;
    m->ep_out = ep_out;
    drain_held(*m);
    return (uint16_t)((p == nullptr ? end : p) - desc);
}

bool midi_control_request(usbd_control_stage, const usb_setup_t *) { return false; }

void midi_xfer_complete(uint8_t ep_addr, uint32_t length) {
    for (midi_t &m : midis) {
        if (!m.open) continue;
        if (ep_addr == m.ep_out) {
            m.held_start = 0;
            m.held_end = (uint16_t)(length - length % 4);
            drain_held(m);
            return;
        }
        if (ep_addr == m.ep_in) {
            flush_tx(m);
            return;
        }
    }
}

// Queues one packet; the caller has checked for room.
void put_packet(midi_t &m, uint8_t cable, uint8_t cin, const uint8_t *bytes, uint8_t count) {
    uint8_t packet[4] = {(uint8_t)(cable << 4 | cin), 0, 0, 0};
    memcpy(packet + 1, bytes, count);
    usb_fifo_write(&m.tx, packet, 4);
}

uint8_t system_common_length(uint8_t status) {
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;  // 0xF6 tune request, and the undefined 0xF4, 0xF5
    }
}

// Feeds one byte to the encoder, queueing the packet it completes, if any.
void encode_byte(midi_t &m, uint8_t cable, uint8_t byte) {
    encoder_t &e = m.encoder;
    if (byte >= 0xF8) {
        put_packet(m, cable, CIN_SINGLE_BYTE, &byte, 1);
        return;
    }
    if (byte == 0xF0) {
        e.in_sysex = true;
        e.message[0] = byte;
        e.count = 1;
        e.expected = 0;
        e.running_status = 0;
        return;
    }
    if (e.in_sysex) {
        if (byte == 0xF7 || byte < 0x80) {
            e.message[e.count++] = byte;
            if (byte == 0xF7) {
                put_packet(m, cable, (uint8_t)(CIN_SYSEX_END_1 + e.count - 1), e.message, e.count);
                e.in_sysex = false;
                e.count = 0;
            } else if (e.count == 3) {
                put_packet(m, cable, CIN_SYSEX_START, e.message, 3);
                e.count = 0;
            }
            return;
        }
        e.in_sysex = false;  // any other status byte ends an unfinished SysEx
        e.count = 0;
    }
    if (byte >= 0x80) {
        e.message[0] = byte;
        e.count = 1;
        if (byte >= 0xF0) {
            e.running_status = 0;
            e.expected = system_common_length(byte);
        } else {
            e.running_status = byte;
            e.expected = (byte & 0xE0) == 0xC0 ? 2 : 3;
        }
    } else if (e.count == 0) {
        if (e.running_status == 0) {
            put_packet(m, cable, CIN_SINGLE_BYTE, &byte, 1);  // stray data byte
            return;
        }
        e.message[0] = e.running_status;
        e.message[1] = byte;
        e.count = 2;
        e.expected = (e.running_status & 0xE0) == 0xC0 ? 2 : 3;
    } else {
        e.message[e.count++] = byte;
    }
    if (e.count < e.expected) return;
    uint8_t status = e.message[0];
    uint8_t cin;
    if (status < 0xF0) {
        cin = status >> 4;
    } else if (e.expected == 1) {
        cin = CIN_SYSEX_END_1;
    } else {
        cin = e.expected == 2 ? CIN_SYSTEM_COMMON_2 : CIN_SYSTEM_COMMON_3;
    }
    put_packet(m, cable, cin, e.message, e.expected);
    e.count = 0;
}

// Makes the next received packet of `cable` the pending one; false when none.
bool next_packet(midi_t &m, uint8_t cable) {
    uint8_t packet[4];
    while (usb_fifo_read(&m.rx, packet, 4) == 4) {
        drain_held(m);
        uint8_t n = cin_length[packet[0] & 0x0F];
        if ((packet[0] >> 4) != cable || n == 0) continue;
        memcpy(m.pending, packet + 1, 3);
        m.pending_count = n;
        m.pending_read = 0;
        return true;
    }
    drain_held(m);
    return false;
}

}  // namespace

const usbd_class_driver_t usbd_midi_driver = {
    .init = midi_init,
    .reset = midi_reset,
    .open = midi_open,
    .control_request = midi_control_request,
    .xfer_complete = midi_xfer_complete,
    .halt_cleared = nullptr,
};

bool tud_midi_n_mounted(uint8_t itf) { return instance(itf) != nullptr && tud_mounted(); }

uint32_t tud_midi_n_available(uint8_t itf, uint8_t cable) {
    midi_t *m = instance(itf);
    if (m == nullptr) return 0;
    uint32_t total = (uint32_t)(m->pending_count - m->pending_read);
    uint8_t packet[4];
    for (uint32_t skip = 0; usb_fifo_peek(&m->rx, skip, packet, 4) == 4; skip += 4) {
        if ((packet[0] >> 4) == cable) total += cin_length[packet[0] & 0x0F];
    }
    return total;
}

uint32_t tud_midi_n_stream_read(uint8_t itf, uint8_t cable, void *buffer, uint32_t size) {
    midi_t *m = instance(itf);
    if (m == nullptr) return 0;
    uint8_t *out = (uint8_t *)buffer;
    uint32_t n = 0;
    while (n < size) {
        if (m->pending_read == m->pending_count && !next_packet(*m, cable)) break;
        out[n++] = m->pending[m->pending_read++];
    }
    return n;
}

uint32_t tud_midi_n_stream_write(uint8_t itf, uint8_t cable, const uint8_t *buffer, uint32_t size) {
    midi_t *m = instance(itf);
    if (m == nullptr || cable > 15) return 0;
    uint32_t n = 0;
    // A byte completes at most one packet, so room for one packet admits a byte.
    while (n < size && usb_fifo_free(&m->tx) >= 4) {
        encode_byte(*m, cable, buffer[n++]);
        if (usb_fifo_free(&m->tx) < 4) flush_tx(*m);
    }
    flush_tx(*m);
    return n;
}

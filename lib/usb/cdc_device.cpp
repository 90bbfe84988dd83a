// CDC-ACM class driver: up to two serial channels, each a pair of interfaces
// (communication with a notification endpoint, data with bulk IN and OUT).
//
// Each channel has a 1024-byte receive and transmit FIFO. Flow control is by the
// bus: the bulk OUT endpoint is armed only while the receive FIFO can take a
// whole packet, so the controller NAKs the host instead of dropping bytes. The
// transmit side sends at most one packet-sized transfer at a time from the FIFO
// and ends a transfer that filled its last packet with a zero-length packet, so
// the host's read returns. Instances are numbered in configuration order.
#include <string.h>

#include "lib/usb/usb_device.h"
#include "lib/usb/usb_fifo.h"
#include "lib/usb/usbd_class.h"

namespace {

// The largest bulk packet USB 2.0 allows, used at high speed. It sizes both staging buffers and
// caps every transfer length.
constexpr uint16_t bulk_buffer_size = 512;

// State of one serial channel. The FIFOs hold bytes waiting for the firmware or the host, while
// out_buffer and in_buffer hold the transfer in flight, so the firmware can read and write the
// FIFOs while an endpoint is busy. An endpoint address of 0 means not found yet.
struct cdc_t {
    bool open;
    uint8_t control_interface;
    uint8_t data_interface;
    uint8_t ep_notify;
    uint8_t ep_in;
    uint8_t ep_out;
    uint8_t line_state;
    // Wider than a byte so that -1 stays distinct from all values 0 to 255.
    int16_t wanted_char;  // -1: none
    bool zlp_pending;
    tud_cdc_line_coding_t coding;
    usb_fifo_t rx;
    usb_fifo_t tx;
    uint8_t rx_storage[TUD_CDC_FIFO_SIZE];
    uint8_t tx_storage[TUD_CDC_FIFO_SIZE];
    alignas(4) uint8_t out_buffer[bulk_buffer_size];
    alignas(4) uint8_t in_buffer[bulk_buffer_size];
};

cdc_t channels[TUD_CDC_INSTANCES];

// 115200 bit/s, one stop bit (code 0), no parity (code 0), 8 data bits.
constexpr tud_cdc_line_coding_t default_coding = {115200, 0, 0, 8};

// Gives null for both an out-of-range number and a closed channel, which lets the public functions
// below return 0 or false without further checks.
cdc_t *channel(uint8_t itf) { return itf < TUD_CDC_INSTANCES && channels[itf].open ? &channels[itf] : nullptr; }

// Falls back to the buffer size when the endpoint reports 0 or more than the buffers can hold, so
// a transfer cannot overrun them.
uint16_t packet_size(const cdc_t &c, uint8_t ep) {
    uint16_t mps = usbd_edpt_max_packet(ep);
    return mps == 0 || mps > bulk_buffer_size ? bulk_buffer_size : mps;
}

// Must be called again whenever receive room may have appeared, since nothing else restarts
// reception. With 64-byte packets and a 1024-byte FIFO, arming stops once more than 960 bytes wait
// unread.
void arm_out(cdc_t &c) {
    uint16_t size = packet_size(c, c.ep_out);
    if (!usbd_edpt_busy(c.ep_out) && usb_fifo_free(&c.rx) >= size) {
        usbd_edpt_xfer(c.ep_out, c.out_buffer, size);
    }
}

// Moves one packet from the FIFO to the endpoint and returns its length; 0 means busy, empty or
// just a zero-length packet. With 64-byte packets, 130 queued bytes go out as 64, 64 and 2, while
// 128 go out as 64, 64 and 0.
uint32_t start_in(cdc_t &c) {
    if (usbd_edpt_busy(c.ep_in)) return 0;
    if (usb_fifo_count(&c.tx) == 0) {
        if (c.zlp_pending) {
            // Cleared before sending, or the completion of the empty packet would start another
            // one.
            c.zlp_pending = false;
            usbd_edpt_xfer(c.ep_in, c.in_buffer, 0);
        }
        return 0;
    }
    uint16_t size = packet_size(c, c.ep_in);
    uint32_t n = usb_fifo_read(&c.tx, c.in_buffer, size);
    c.zlp_pending = n == size;
    usbd_edpt_xfer(c.ep_in, c.in_buffer, (uint16_t)n);
    return n;
}

void cdc_init() {
    for (cdc_t &c : channels) {
        // This zeroes the FIFO records too, so they are initialised after it. The wanted character
        // also needs setting, because 0 would mean a NUL byte is wanted.
        c = cdc_t{};
        c.coding = default_coding;
        c.wanted_char = -1;
        usb_fifo_init(&c.rx, c.rx_storage, TUD_CDC_FIFO_SIZE);
        usb_fifo_init(&c.tx, c.tx_storage, TUD_CDC_FIFO_SIZE);
    }
}

void cdc_reset() {
    // The line coding and wanted character are kept, while unread and unsent bytes are dropped so
    // that they cannot leak into the next connection.
    for (cdc_t &c : channels) {
        c.open = false;
        c.line_state = 0;
        c.zlp_pending = false;
        usb_fifo_clear(&c.rx);
        usb_fifo_clear(&c.tx);
    }
}

// A communication interface (class 2, ACM) with its functional descriptors and
// notification endpoint, optionally preceded by its association descriptor, then
// the data interface (class 10) with its two bulk endpoints.
uint16_t cdc_open(const uint8_t *desc, uint16_t length) {
    const uint8_t *end = desc + length;
    const uint8_t *p = desc;
    if (p[1] == USB_DESC_INTERFACE_ASSOCIATION) {
        if (p[0] < 8 || p[4] != USB_CLASS_CDC || p[5] != 2) return 0;
        p = usbd_desc_next(p, end);
        if (p == nullptr) return 0;
    }
    if (p[1] != USB_DESC_INTERFACE || p[0] < 9 || p[5] != USB_CLASS_CDC || p[6] != 2) return 0;
    cdc_t *c = nullptr;
    uint8_t index = 0;
    for (; index < TUD_CDC_INSTANCES; index++) {
        if (!channels[index].open) {
            c = &channels[index];
            break;
        }
    }
    if (c == nullptr) return 0;
    c->control_interface = p[2];
    if (!usbd_bind_interface(c->control_interface, &usbd_cdc_driver)) return 0;
    const uint8_t *data = nullptr;
    uint8_t endpoints_wanted = 0;
    // Functional descriptors match none of the branches and are stepped over. The loop leaves p at
    // the first descriptor that belongs to something else, or null at the end.
    for (p = usbd_desc_next(p, end); p != nullptr; p = usbd_desc_next(p, end)) {
        if (p[1] == USB_DESC_INTERFACE) {
            if (data != nullptr || p[0] < 9 || p[5] != USB_CLASS_CDC_DATA) break;
            data = p;
            c->data_interface = p[2];
            if (!usbd_bind_interface(c->data_interface, &usbd_cdc_driver)) return 0;
            endpoints_wanted = p[4];
        } else if (p[1] == USB_DESC_ENDPOINT) {
            if (!usbd_open_endpoint(p, &usbd_cdc_driver)) return 0;
            uint8_t address = p[2];
            if ((p[3] & 3) == USB_XFER_INTERRUPT) {
                c->ep_notify = address;
            } else if (address & USB_DIR_IN) {
                c->ep_in = address;
            } else {
                c->ep_out = address;
            }
            // The notification endpoint comes before the data interface and so is not counted
            // here.
            if (data != nullptr && endpoints_wanted > 0 && --endpoints_wanted == 0) {
                p = usbd_desc_next(p, end);
                break;
            }
        } else if (p[1] == USB_DESC_INTERFACE_ASSOCIATION) {
            break;
        }
    }
    if (data == nullptr || c->ep_in == 0 || c->ep_out == 0) return 0;
    // Set last, so a descriptor set refused above leaves the slot free.
    c->open = true;
    c->line_state = 0;
    arm_out(*c);
    // Bytes consumed from desc. An association (8), interface (9), functional descriptors (19),
    // notification endpoint (7), data interface (9) and two endpoints (14) give 66.
    return (uint16_t)((p == nullptr ? end : p) - desc);
}

// Closed channels are skipped because their interface numbers mean nothing; a zeroed slot would
// otherwise claim interface 0.
cdc_t *channel_of_interface(uint8_t number) {
    for (cdc_t &c : channels) {
        if (c.open && (c.control_interface == number || c.data_interface == number)) return &c;
    }
    return nullptr;
}

bool cdc_control_request(usbd_control_stage stage, const usb_setup_t *request) {
    cdc_t *c = channel_of_interface((uint8_t)request->wIndex);
    if (c == nullptr || (request->bmRequestType & 0x60) != USB_TYPE_CLASS) return false;
    uint8_t itf = (uint8_t)(c - channels);
    switch (request->bRequest) {
    case CDC_REQ_SET_LINE_CODING:
        // Handled in two calls: the setup stage checks the length and asks for the 7 bytes, and
        // the later stage parses them. For example, 00 C2 01 00 00 00 08 is 115200 bit/s, one stop
        // bit, no parity, 8 data bits.
        if (stage == usbd_control_stage::setup) return request->wLength == 7 && usbd_control_receive(7);
        {
            const uint8_t *b = usbd_control_buffer();
            c->coding = tud_cdc_line_coding_t{usb_get_le32(b), b[4], b[5], b[6]};
            tud_cdc_line_coding_cb(itf, &c->coding);
        }
        return true;
    case CDC_REQ_GET_LINE_CODING: {
        uint8_t *b = usbd_control_buffer();
        usb_put_le32(b, c->coding.bit_rate);
        b[4] = c->coding.stop_bits;
        b[5] = c->coding.parity;
        b[6] = c->coding.data_bits;
        return usbd_control_reply(b, 7);
    }
    case CDC_REQ_SET_CONTROL_LINE_STATE:
        if (request->wLength != 0) return false;
        // Bit 0 is DTR and bit 1 is RTS.
        c->line_state = (uint8_t)(request->wValue & 3);
        usbd_control_status();
        tud_cdc_line_state_cb(itf, c->line_state & 1, (c->line_state & 2) != 0);
        return true;
    case CDC_REQ_SEND_BREAK:
        if (request->wLength != 0) return false;
        usbd_control_status();
        tud_cdc_send_break_cb(itf, request->wValue);
        return true;
    default:
        return false;
    }
}

// Incoming bytes reach the FIFO before any callback, so the callback can read them at once. The
// wanted-character search covers this packet alone and must precede the callbacks, since a read
// inside one may re-arm the endpoint and reuse out_buffer.
void cdc_xfer_complete(uint8_t ep_addr, uint32_t length) {
    for (cdc_t &c : channels) {
        if (!c.open) continue;
        uint8_t itf = (uint8_t)(&c - channels);
        if (ep_addr == c.ep_out) {
            usb_fifo_write(&c.rx, c.out_buffer, length);  // room was reserved when armed
            if (c.wanted_char >= 0 && memchr(c.out_buffer, c.wanted_char, length) != nullptr) {
                tud_cdc_rx_wanted_cb(itf, (char)c.wanted_char);
            }
            // The count is checked afresh because the wanted-character callback may have drained
            // the FIFO, or the packet may have been empty.
            if (usb_fifo_count(&c.rx) > 0) tud_cdc_rx_cb(itf);
            if (c.open) arm_out(c);
            return;
        }
        if (ep_addr == c.ep_in) {
            // Continues until the FIFO is empty, so bytes queued during a transfer follow without
            // another flush, even as a short packet.
            start_in(c);
            return;
        }
    }
}

}  // namespace

const usbd_class_driver_t usbd_cdc_driver = {
    .init = cdc_init,
    .reset = cdc_reset,
    .open = cdc_open,
    .control_request = cdc_control_request,
    .xfer_complete = cdc_xfer_complete,
    .halt_cleared = nullptr,
};

uint32_t tud_cdc_n_available(uint8_t itf) {
    cdc_t *c = channel(itf);
    return c ? usb_fifo_count(&c->rx) : 0;
}

uint32_t tud_cdc_n_read(uint8_t itf, void *buffer, uint32_t size) {
    cdc_t *c = channel(itf);
    if (c == nullptr) return 0;
    uint32_t n = usb_fifo_read(&c->rx, buffer, size);
    // Without this the host would stay blocked after a full FIFO had stopped reception.
    arm_out(*c);
    return n;
}

void tud_cdc_n_read_flush(uint8_t itf) {
    cdc_t *c = channel(itf);
    if (c == nullptr) return;
    usb_fifo_clear(&c->rx);
    arm_out(*c);
}

uint32_t tud_cdc_n_write(uint8_t itf, const void *buffer, uint32_t size) {
    cdc_t *c = channel(itf);
    if (c == nullptr) return 0;
    uint32_t n = usb_fifo_write(&c->tx, buffer, size);
    // Less than a full packet waits for a flush or for a running transfer to complete. The result
    // can be below size when the FIFO fills up.
    if (usb_fifo_count(&c->tx) >= packet_size(*c, c->ep_in)) start_in(*c);
    return n;
}

uint32_t tud_cdc_n_write_available(uint8_t itf) {
    cdc_t *c = channel(itf);
    return c ? usb_fifo_free(&c->tx) : 0;
}

uint32_t tud_cdc_n_write_flush(uint8_t itf) {
    cdc_t *c = channel(itf);
    return c ? start_in(*c) : 0;
}

bool tud_cdc_n_write_clear(uint8_t itf) {
    cdc_t *c = channel(itf);
    if (c == nullptr) return false;
    // A packet already copied to in_buffer is not recalled.
    usb_fifo_clear(&c->tx);
    return true;
}

bool tud_cdc_n_connected(uint8_t itf) {
    cdc_t *c = channel(itf);
    return c != nullptr && tud_mounted() && (c->line_state & 1);
}

uint8_t tud_cdc_n_get_line_state(uint8_t itf) {
    cdc_t *c = channel(itf);
    return c ? c->line_state : 0;
}

// Also answers for a closed channel, whose coding is kept.
void tud_cdc_n_get_line_coding(uint8_t itf, tud_cdc_line_coding_t *coding) {
    *coding = itf < TUD_CDC_INSTANCES ? channels[itf].coding : default_coding;
}

void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted) {
    // Any negative value switches the search off; others keep their low byte, so 0x141 becomes
    // 0x41.
    if (itf < TUD_CDC_INSTANCES) channels[itf].wanted_char = (int16_t)(wanted < 0 ? -1 : (wanted & 0xFF));
}

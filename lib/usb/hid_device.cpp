// HID class driver: one interface with an interrupt IN endpoint for input
// reports and an optional interrupt OUT endpoint for output reports.
//
// Input reports go out one packet each, prefixed by the report ID when it is not
// zero, so ID and report must fit the 64-byte endpoint buffer together. Output
// reports arrive either on the OUT endpoint (passed on as report ID 0, the
// firmware reads the ID from the data) or by SET_REPORT on the control endpoint,
// where a leading byte equal to the requested ID is removed so that the firmware
// always sees the report alone. The HID and report descriptors are served from
// the configuration descriptor and the report-descriptor callback.
#include <string.h>

#include "lib/usb/usb_device.h"
#include "lib/usb/usbd_class.h"

namespace {

// The slot's index in `hids` is the instance number the firmware uses. A slot's other fields count
// only while `open` is true.
struct hid_t {
    bool open;
    uint8_t interface;
    uint8_t ep_in;
    uint8_t ep_out;
    uint8_t protocol;
    uint8_t idle_rate;
    // Not a copy, so the configuration descriptor must stay in place while the instance is open.
    const uint8_t *hid_descriptor;  // 9 bytes inside the configuration descriptor
    alignas(4) uint8_t in_buffer[TUD_HID_EP_BUFFER_SIZE];
    alignas(4) uint8_t out_buffer[TUD_HID_EP_BUFFER_SIZE];
};

hid_t hids[TUD_HID_INSTANCES];

hid_t *instance_of_interface(uint8_t number) {
    for (hid_t &h : hids) {
        if (h.open && h.interface == number) return &h;
    }
    return nullptr;
}

// Does nothing without an OUT endpoint or while a transfer is pending, since the driver still owns
// `out_buffer` then.
void arm_out(hid_t &h) {
    if (h.ep_out != 0 && !usbd_edpt_busy(h.ep_out)) {
        usbd_edpt_xfer(h.ep_out, h.out_buffer, sizeof h.out_buffer);
    }
}

void hid_init() {
    for (hid_t &h : hids) h = hid_t{};
}

// Clearing `open` is enough to retire a slot, because `hid_open` zeroes the rest before reusing
// it.
void hid_reset() {
    for (hid_t &h : hids) h.open = false;
}

// Claims the first free slot and walks the descriptors up to the next interface or association.
// Returns the bytes consumed, or 0 when the interface is not HID, no slot is free or a required
// part is missing.
uint16_t hid_open(const uint8_t *desc, uint16_t length) {
    if (desc[1] != USB_DESC_INTERFACE || desc[0] < 9 || desc[5] != USB_CLASS_HID) return 0;
    hid_t *h = nullptr;
    for (hid_t &candidate : hids) {
        if (!candidate.open) {
            h = &candidate;
            break;
        }
    }
    if (h == nullptr) return 0;
    const uint8_t *end = desc + length;
    *h = hid_t{};
    const uint8_t *p = usbd_desc_next(desc, end);
    for (; p != nullptr && p[1] != USB_DESC_INTERFACE && p[1] != USB_DESC_INTERFACE_ASSOCIATION;
         p = usbd_desc_next(p, end)) {
        // The length check matters later: `standard_request` sends 9 bytes from this pointer and
        // reads a field at offset 7.
        if (p[1] == USB_DESC_HID && p[0] >= 9) {
            h->hid_descriptor = p;
        } else if (p[1] == USB_DESC_ENDPOINT && p[0] >= 7 && (p[3] & 3) == USB_XFER_INTERRUPT) {
            if (!usbd_open_endpoint(p, &usbd_hid_driver)) return 0;
            (p[2] & USB_DIR_IN ? h->ep_in : h->ep_out) = p[2];
        }
    }
    if (h->hid_descriptor == nullptr || h->ep_in == 0 || !usbd_bind_interface(desc[2], &usbd_hid_driver)) {
        return 0;
    }
    // Set only after the checks have passed, so each earlier return leaves the slot free for
    // another interface.
    h->open = true;
    h->interface = desc[2];
    h->protocol = HID_PROTOCOL_REPORT;
    arm_out(*h);
    // A null `p` means the walk ran off the end, so everything was consumed. An interface (9), HID
    // (9) and one endpoint (7) descriptor give 25.
    return (uint16_t)((p == nullptr ? end : p) - desc);
}

bool standard_request(hid_t &h, const usb_setup_t *request) {
    if (request->bRequest != USB_REQ_GET_DESCRIPTOR || !(request->bmRequestType & USB_DIR_IN)) return false;
    uint8_t type = (uint8_t)(request->wValue >> 8);
    if (type == USB_DESC_HID) return usbd_control_reply(h.hid_descriptor, 9);
    if (type != USB_DESC_HID_REPORT) return false;
    const uint8_t *report = tud_hid_descriptor_report_cb((uint8_t)(&h - hids));
    // The report descriptor's length is little-endian in bytes 7 and 8 of the HID descriptor: 3F
    // 00 means 63 bytes. It must match what the callback returns, which carries no length.
    uint16_t report_length = usb_get_le16(h.hid_descriptor + 7);
    return report != nullptr && usbd_control_reply(report, report_length);
}

bool class_request(hid_t &h, usbd_control_stage stage, const usb_setup_t *request) {
    uint8_t instance = (uint8_t)(&h - hids);
    uint8_t report_id = (uint8_t)request->wValue;
    // The high byte of `wValue` is the report type and the low byte the ID: 0x0302 asks for
    // feature report 2.
    auto type = (hid_report_type_t)(request->wValue >> 8);
    uint8_t *b = usbd_control_buffer();
    switch (request->bRequest) {
    case HID_REQ_GET_REPORT: {
        if (type < HID_REPORT_TYPE_INPUT || type > HID_REPORT_TYPE_FEATURE) return false;
        uint16_t room = request->wLength;
        if (room > TUD_CONTROL_BUFFER_SIZE) room = TUD_CONTROL_BUFFER_SIZE;
        uint16_t prefix = report_id != 0 ? 1 : 0;
        // There must be space for at least one report byte after the ID.
        if (room <= prefix) return false;
        b[0] = report_id;
        // With `wLength` 8 and ID 2, the callback may fill 7 bytes from `b + 1`, and the reply is
        // at most 8 bytes.
        uint16_t n = tud_hid_get_report_cb(instance, report_id, type, b + prefix, (uint16_t)(room - prefix));
        if (n == 0) return false;
        // Keeps the reply within the room offered even if the callback returns a larger count.
        if (n > room - prefix) n = (uint16_t)(room - prefix);
        return usbd_control_reply(b, (uint16_t)(n + prefix));
    }
    case HID_REQ_SET_REPORT: {
        if (type < HID_REPORT_TYPE_INPUT || type > HID_REPORT_TYPE_FEATURE) return false;
        // The setup stage only arranges to receive the data. The code below runs at a later stage,
        // when the control buffer holds it.
        if (stage == usbd_control_stage::setup) return usbd_control_receive(request->wLength);
        const uint8_t *data = b;
        uint16_t size = request->wLength;
        // For ID 2, the data 02 10 20 reaches the callback as 10 20 with size 2. Data starting
        // with another byte is passed whole.
        if (report_id != 0 && size > 0 && data[0] == report_id) {
            data++;
            size--;
        }
        tud_hid_set_report_cb(instance, report_id, type, data, size);
        return true;
    }
    case HID_REQ_GET_IDLE:
        b[0] = h.idle_rate;
        return usbd_control_reply(b, 1);
    case HID_REQ_SET_IDLE:
        // The low byte, a report ID, is ignored: one rate serves the whole interface.
        h.idle_rate = (uint8_t)(request->wValue >> 8);
        return usbd_control_status();
    case HID_REQ_GET_PROTOCOL:
        b[0] = h.protocol;
        return usbd_control_reply(b, 1);
    case HID_REQ_SET_PROTOCOL:
        // Compares all 16 bits before the cast below, which would turn 0x0100 into 0.
        if (request->wValue > HID_PROTOCOL_REPORT) return false;
        // Stored before the callback runs, so `tud_hid_n_get_protocol` already returns the new
        // value inside it.
        h.protocol = (uint8_t)request->wValue;
        usbd_control_status();
        tud_hid_set_protocol_cb(instance, h.protocol);
        return true;
    default:
        return false;
    }
}

bool hid_control_request(usbd_control_stage stage, const usb_setup_t *request) {
    hid_t *h = instance_of_interface((uint8_t)request->wIndex);
    if (h == nullptr || (request->bmRequestType & 0x1F) != USB_RECIP_INTERFACE) return false;
    switch (request->bmRequestType & 0x60) {
    case USB_TYPE_STANDARD:
        // Descriptor reads are answered wholly at setup, while class requests see later stages too
        // because SET_REPORT carries data.
        return stage == usbd_control_stage::setup && standard_request(*h, request);
    case USB_TYPE_CLASS:
        return class_request(*h, stage, request);
    default:
        return false;
    }
}

void hid_xfer_complete(uint8_t ep_addr, uint32_t length) {
    for (hid_t &h : hids) {
        // IN completions match nothing here and need no work, as `tud_hid_n_ready` asks the
        // endpoint itself whether it is busy.
        if (!h.open || ep_addr != h.ep_out) continue;
        tud_hid_set_report_cb((uint8_t)(&h - hids), 0, HID_REPORT_TYPE_OUTPUT, h.out_buffer, (uint16_t)length);
        // Re-armed only after the callback returns, so the report cannot be overwritten while it
        // is being read. `open` is tested again in case the callback led to a reset.
        if (h.open) arm_out(h);
    }
}

}  // namespace

const usbd_class_driver_t usbd_hid_driver = {
    .init = hid_init,
    .reset = hid_reset,
    .open = hid_open,
    .control_request = hid_control_request,
    .xfer_complete = hid_xfer_complete,
    .halt_cleared = nullptr,
};

bool tud_hid_n_ready(uint8_t instance) {
    // The range test must come first, as the later terms index `hids`.
    return instance < TUD_HID_INSTANCES && hids[instance].open && tud_mounted() &&
           !usbd_edpt_busy(hids[instance].ep_in);
}

// Copies the report, so the caller may reuse its memory on return. False means nothing was queued.
bool tud_hid_n_report(uint8_t instance, uint8_t report_id, const void *report, uint16_t length) {
    if (!tud_hid_n_ready(instance)) return false;
    hid_t &h = hids[instance];
    uint32_t prefix = report_id != 0 ? 1 : 0;
    uint16_t mps = usbd_edpt_max_packet(h.ep_in);
    uint32_t limit = mps < sizeof h.in_buffer ? mps : sizeof h.in_buffer;
    // With a 64-byte packet size, a report with an ID may have 63 bytes and one without 64. An
    // empty report may have a null pointer.
    if (prefix + length > limit || (length > 0 && report == nullptr)) return false;
    // Without an ID the copy below starts at index 0 and overwrites this byte.
    h.in_buffer[0] = report_id;
    if (length > 0) memcpy(h.in_buffer + prefix, report, length);
    return usbd_edpt_xfer(h.ep_in, h.in_buffer, (uint16_t)(prefix + length));
}

uint8_t tud_hid_n_get_protocol(uint8_t instance) {
    return instance < TUD_HID_INSTANCES ? hids[instance].protocol : (uint8_t)HID_PROTOCOL_REPORT;
}

// Wire-level USB 2.0 constants shared by the device stack and the simulated host.
//
// Only numbers that appear on the bus live here: request codes, descriptor types,
// the 8-byte setup packet and the little-endian field helpers. Both sides of the
// simulated cable include this header; neither side's logic does.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A request type byte is one value of each group ORed together: 0x80 | 0x00 | 0x00 = 0x80 asks a
// device for standard data, while 0x00 | 0x20 | 0x01 = 0x21 sends a class request to an interface.
enum : uint8_t {
    USB_DIR_OUT = 0x00,
    USB_DIR_IN = 0x80,
    USB_TYPE_STANDARD = 0x00,
    USB_TYPE_CLASS = 0x20,
    USB_TYPE_VENDOR = 0x40,
    USB_RECIP_DEVICE = 0x00,
    USB_RECIP_INTERFACE = 0x01,
    USB_RECIP_ENDPOINT = 0x02,
};

enum : uint8_t {
    USB_REQ_GET_STATUS = 0,
    USB_REQ_CLEAR_FEATURE = 1,
    USB_REQ_SET_FEATURE = 3,
    USB_REQ_SET_ADDRESS = 5,
    USB_REQ_GET_DESCRIPTOR = 6,
    USB_REQ_SET_DESCRIPTOR = 7,
    USB_REQ_GET_CONFIGURATION = 8,
    USB_REQ_SET_CONFIGURATION = 9,
    USB_REQ_GET_INTERFACE = 10,
    USB_REQ_SET_INTERFACE = 11,
    USB_REQ_SYNCH_FRAME = 12,
};

// A feature number has meaning only with its recipient: the halt belongs to an endpoint, the other
// two to the device.
enum : uint16_t {
    USB_FEATURE_ENDPOINT_HALT = 0,
    USB_FEATURE_DEVICE_REMOTE_WAKEUP = 1,
    USB_FEATURE_TEST_MODE = 2,
};

// GET_DESCRIPTOR carries one of these in the high byte of wValue and an index in the low byte, so
// 0x0302 asks for string 2.
enum : uint8_t {
    USB_DESC_DEVICE = 1,
    USB_DESC_CONFIGURATION = 2,
    USB_DESC_STRING = 3,
    USB_DESC_INTERFACE = 4,
    USB_DESC_ENDPOINT = 5,
    USB_DESC_DEVICE_QUALIFIER = 6,
    USB_DESC_OTHER_SPEED_CONFIGURATION = 7,
    USB_DESC_INTERFACE_ASSOCIATION = 11,
    USB_DESC_BOS = 15,
    USB_DESC_HID = 0x21,
    USB_DESC_HID_REPORT = 0x22,
    USB_DESC_CS_INTERFACE = 0x24,
    USB_DESC_CS_ENDPOINT = 0x25,
};

// These match the low two bits of an endpoint descriptor's attribute byte; the higher bits must be
// masked off before comparing.
enum : uint8_t {
    USB_XFER_CONTROL = 0,
    USB_XFER_ISOCHRONOUS = 1,
    USB_XFER_BULK = 2,
    USB_XFER_INTERRUPT = 3,
};

enum : uint8_t {
    USB_CLASS_AUDIO = 0x01,
    USB_CLASS_CDC = 0x02,
    USB_CLASS_HID = 0x03,
    USB_CLASS_MSC = 0x08,
    USB_CLASS_CDC_DATA = 0x0A,
};

// Class request codes.
enum : uint8_t {
    // Codes repeat between classes and the standard requests: 0x01 is GET_REPORT here but
    // CLEAR_FEATURE above. The type bits and the addressed interface must be looked at first.
    CDC_REQ_SET_LINE_CODING = 0x20,
    CDC_REQ_GET_LINE_CODING = 0x21,
    CDC_REQ_SET_CONTROL_LINE_STATE = 0x22,
    CDC_REQ_SEND_BREAK = 0x23,
    MSC_REQ_GET_MAX_LUN = 0xFE,
    MSC_REQ_RESET = 0xFF,
    HID_REQ_GET_REPORT = 0x01,
    HID_REQ_GET_IDLE = 0x02,
    HID_REQ_GET_PROTOCOL = 0x03,
    HID_REQ_SET_REPORT = 0x09,
    HID_REQ_SET_IDLE = 0x0A,
    HID_REQ_SET_PROTOCOL = 0x0B,
};

// Bulk-only transport framing.
enum : uint32_t {
    // Stored little-endian on the wire, 0x43425355 goes out as 55 53 42 43, which reads as the
    // letters shown.
    MSC_CBW_SIGNATURE = 0x43425355,  // "USBC"
    MSC_CSW_SIGNATURE = 0x53425355,  // "USBS"
    MSC_CBW_LENGTH = 31,
    MSC_CSW_LENGTH = 13,
};
enum : uint8_t { MSC_CSW_PASSED = 0, MSC_CSW_FAILED = 1, MSC_CSW_PHASE_ERROR = 2 };

// Holds the fields in host order. It is filled by usb_setup_parse rather than by overlaying the
// raw bytes, so neither alignment nor byte order of the CPU matters.
struct usb_setup_t {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

static inline uint16_t usb_get_le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; a plain byte promotes to signed int, and 0x80 or more
// shifted by 24 would not fit it.
static inline uint32_t usb_get_le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void usb_put_le16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void usb_put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static inline uint16_t usb_get_be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }
static inline uint32_t usb_get_be32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
static inline void usb_put_be16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
// The most significant byte goes first: the shifts run 24, 16, 8, 0.
static inline void usb_put_be32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (24 - 8 * i));
}

// The bytes 80 06 00 01 00 00 12 00 give request 6, wValue 0x0100, wIndex 0 and wLength 18: the
// device descriptor in full.
static inline usb_setup_t usb_setup_parse(const uint8_t raw[8]) {
    usb_setup_t s;
    s.bmRequestType = raw[0];
    s.bRequest = raw[1];
    s.wValue = usb_get_le16(raw + 2);
    s.wIndex = usb_get_le16(raw + 4);
    s.wLength = usb_get_le16(raw + 6);
    return s;
}

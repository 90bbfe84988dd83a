// The CDC serial channels' part of the device: which channels exist and the
// 66-byte block each one adds to the configuration (an interface association
// over a communication interface with its notification endpoint and a data
// interface with two bulk endpoints).
//
// The console channel is always CDC instance 0 of the stack; the data channel
// is instance 1 beside the console and instance 0 without it, because the
// stack numbers its instances in configuration order.
#include <cstring>

#include "supervisor/shared/usb/usb_functions.h"

namespace {

bool console_is_enabled = true;
bool data_is_enabled = false;

constexpr uint8_t cdc_template[USB_CDC_DESCRIPTOR_LENGTH] = {
    0x08, 0x0B, 0xFF, 0x02, 0x02, 0x02, 0x00, 0x00,        // association: first interface*
    0x09, 0x04, 0xFF, 0x00, 0x01, 0x02, 0x02, 0x00, 0xFF,  // communication interface*, string*
    0x05, 0x24, 0x00, 0x10, 0x01,                          // header, CDC 1.10
    0x05, 0x24, 0x01, 0x01, 0xFF,                          // call management: data interface*
    0x04, 0x24, 0x02, 0x02,                                // abstract control management
    0x05, 0x24, 0x06, 0xFF, 0xFF,                          // union: control*, data*
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x10,              // notification IN*
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x0A, 0x00, 0x00, 0xFF,  // data interface*, string*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // data OUT*
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // data IN*
};

enum : size_t {
    FIRST_INTERFACE = 2,
    CONTROL_INTERFACE = 10,
    CONTROL_STRING = 16,
    CALL_MANAGEMENT_DATA = 26,
    UNION_CONTROL = 34,
    UNION_DATA = 35,
    NOTIFICATION_ENDPOINT = 38,
    DATA_INTERFACE = 45,
    DATA_STRING = 51,
    DATA_OUT_ENDPOINT = 54,
    DATA_IN_ENDPOINT = 61,
};

}  // namespace

void usb_cdc_set_defaults() {
    console_is_enabled = true;
    data_is_enabled = false;
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    if (usb_connected()) {
        return false;
    }
    console_is_enabled = console;
    data_is_enabled = data;
    return true;
}

bool usb_cdc_console_enabled() { return console_is_enabled; }
bool usb_cdc_data_enabled() { return data_is_enabled; }
size_t usb_cdc_descriptor_length() { return USB_CDC_DESCRIPTOR_LENGTH; }

size_t usb_cdc_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *string_index, bool console) {
    memcpy(buffer, cdc_template, sizeof cdc_template);
    uint8_t control = counts->current_interface;
    uint8_t data = uint8_t(control + 1);
    counts->current_interface = uint8_t(control + 2);
    buffer[FIRST_INTERFACE] = control;
    buffer[CONTROL_INTERFACE] = control;
    buffer[UNION_CONTROL] = control;
    buffer[CALL_MANAGEMENT_DATA] = data;
    buffer[UNION_DATA] = data;
    buffer[DATA_INTERFACE] = data;

    uint8_t endpoint = counts->current_endpoint;
    buffer[NOTIFICATION_ENDPOINT] = uint8_t(0x80 | endpoint);
    buffer[DATA_IN_ENDPOINT] = uint8_t(0x80 | (endpoint + 1));
    buffer[DATA_OUT_ENDPOINT] = uint8_t(endpoint + 2);
    counts->current_endpoint = uint8_t(endpoint + 3);
    counts->num_in_endpoints = uint8_t(counts->num_in_endpoints + 2);
    counts->num_out_endpoints = uint8_t(counts->num_out_endpoints + 1);

    usb_add_interface_string(*string_index, console ? "Korvane CDC control" : "Korvane CDC2 control");
    buffer[CONTROL_STRING] = (*string_index)++;
    usb_add_interface_string(*string_index, console ? "Korvane CDC data" : "Korvane CDC2 data");
    buffer[DATA_STRING] = (*string_index)++;
    return sizeof cdc_template;
}

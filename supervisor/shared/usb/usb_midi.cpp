// The MIDI function's part of the device: the enable flag, the names of its
// interfaces and jacks, and the 88-byte block of an audio control interface
// and a MIDI streaming interface with one embedded and one external jack in
// each direction. Custom names live in port-heap buffers made on first use,
// because the descriptors that point at them are built after boot.py's heap
// is gone.
#include <cstring>

#include "supervisor/port.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {

bool midi_is_enabled = true;
bool ports_published = false;
constexpr size_t NAME_BUFFER_SIZE = USB_INTERFACE_NAME_MAX_LENGTH + 2;
char *custom_names[4];  // by usb_midi_name

constexpr uint8_t midi_template[USB_MIDI_DESCRIPTOR_LENGTH] = {
    0x09, 0x04, 0xFF, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF,  // audio control interface*, string*
    0x09, 0x24, 0x01, 0x00, 0x01, 0x09, 0x00, 0x01, 0xFF,  // AC header: streaming interface*
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x01, 0x03, 0x00, 0xFF,  // MIDI streaming interface*, string*
    0x07, 0x24, 0x01, 0x00, 0x01, 0x25, 0x00,              // MS header, total 37
    0x06, 0x24, 0x02, 0x01, 0x01, 0xFF,                    // IN jack, embedded, ID 1, string*
    0x06, 0x24, 0x02, 0x02, 0x02, 0x00,                    // IN jack, external, ID 2
    0x09, 0x24, 0x03, 0x01, 0x03, 0x01, 0x02, 0x01, 0xFF,  // OUT jack, embedded, ID 3 from 2, string*
    0x09, 0x24, 0x03, 0x02, 0x04, 0x01, 0x01, 0x01, 0x00,  // OUT jack, external, ID 4 from 1
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk OUT*
    0x05, 0x25, 0x01, 0x01, 0x01,                          //   embedded IN jack 1
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,              // bulk IN*
    0x05, 0x25, 0x01, 0x01, 0x03,                          //   embedded OUT jack 3
};

enum : size_t {
    CONTROL_INTERFACE = 2,
    CONTROL_STRING = 8,
    HEADER_STREAMING_INTERFACE = 17,
    STREAMING_INTERFACE = 20,
    STREAMING_STRING = 26,
    IN_JACK_STRING = 39,
    OUT_JACK_STRING = 54,
    OUT_ENDPOINT = 66,
    IN_ENDPOINT = 78,
};

const char *name_or(usb_midi_name which, const char *fallback) {
    const char *custom = custom_names[size_t(which)];
    return custom ? custom : fallback;
}

}  // namespace

void usb_midi_set_defaults() {
    midi_is_enabled = true;
    ports_published = false;
}

bool common_hal_usb_midi_enable(bool enabled) {
    if (usb_started()) {
        return false;
    }
    midi_is_enabled = enabled;
    return true;
}

bool common_hal_usb_midi_set_name(usb_midi_name which, const uint8_t *name, size_t length) {
    char *&buffer = custom_names[size_t(which)];
    if (!buffer) {
        buffer = static_cast<char *>(port_malloc(NAME_BUFFER_SIZE, false));
        if (!buffer) {
            return false;
        }
    }
    length = length < NAME_BUFFER_SIZE - 1 ? length : NAME_BUFFER_SIZE - 1;
    memcpy(buffer, name, length);
    buffer[length] = 0;
    return true;
}

bool usb_midi_enabled() { return midi_is_enabled; }
size_t usb_midi_descriptor_length() { return USB_MIDI_DESCRIPTOR_LENGTH; }

size_t usb_midi_add_descriptor(uint8_t *buffer, descriptor_counts_t *counts, uint8_t *string_index) {
    memcpy(buffer, midi_template, sizeof midi_template);
    uint8_t control = counts->current_interface;
    uint8_t streaming = uint8_t(control + 1);
    counts->current_interface = uint8_t(control + 2);
    buffer[CONTROL_INTERFACE] = control;
    buffer[HEADER_STREAMING_INTERFACE] = streaming;
    buffer[STREAMING_INTERFACE] = streaming;

    uint8_t endpoint = counts->current_endpoint;
    buffer[IN_ENDPOINT] = uint8_t(0x80 | endpoint);
    buffer[OUT_ENDPOINT] = uint8_t(endpoint + 1);
    counts->current_endpoint = uint8_t(endpoint + 2);
    counts->num_in_endpoints++;
    counts->num_out_endpoints++;

    usb_add_interface_string(*string_index, name_or(usb_midi_name::streaming_interface, "Korvane MIDI"));
    buffer[STREAMING_STRING] = (*string_index)++;
    usb_add_interface_string(*string_index, name_or(usb_midi_name::audio_control_interface, "Korvane Audio"));
    buffer[CONTROL_STRING] = (*string_index)++;
    usb_add_interface_string(*string_index, name_or(usb_midi_name::in_jack, "Korvane usb_midi.ports[0]"));
    buffer[IN_JACK_STRING] = (*string_index)++;
    usb_add_interface_string(*string_index, name_or(usb_midi_name::out_jack, "Korvane usb_midi.ports[0]"));
    buffer[OUT_JACK_STRING] = (*string_index)++;
    return sizeof midi_template;
}

void usb_midi_setup_ports() { ports_published = midi_is_enabled; }
bool usb_midi_ports_published() { return ports_published; }

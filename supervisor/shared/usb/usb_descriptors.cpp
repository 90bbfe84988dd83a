// The descriptor builder: the device descriptor, the one configuration and the
// string table, built in the port heap from the functions boot.py left enabled.
//
// Strings are first recorded as pointers to NUL-terminated texts (index 0 is
// the fixed language table, US English); once every function has registered
// its own, they are converted together into USB string descriptors (length
// byte, type 3, each byte widened to a 16-bit code unit) in one block, and the
// table then points into that block. Counters checked against the hardware's
// limits (12 endpoints, string indices up to 16) reset into safe mode: such a
// configuration cannot be presented to a host at all.
#include <cstring>

#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/integration_hooks.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"

usb_identification_t *custom_usb_identification = nullptr;
uint8_t current_interface_string = 1;

namespace {

constexpr size_t STRING_TABLE_SIZE = USB_MAX_STRING_INDEX + 1;

constexpr uint8_t device_template[18] = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40,
    0xFF, 0xFF, 0xFF, 0xFF,  // VID*, PID*
    0x00, 0x01,              // device release 1.00
    0xFF, 0xFF, 0xFF,        // manufacturer*, product*, serial number* string indices
    0x01,
};
enum : size_t { DEVICE_VID = 8, DEVICE_PID = 10, DEVICE_MANUFACTURER = 14, DEVICE_PRODUCT = 15, DEVICE_SERIAL = 16 };

constexpr uint8_t configuration_header[9] = {0x09, 0x02, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xA0, 0x32};
enum : size_t { CONFIG_TOTAL_LENGTH = 2, CONFIG_INTERFACES = 4 };

alignas(2) constexpr uint8_t language_table[4] = {0x04, 0x03, 0x09, 0x04};

const char *collected_interface_strings[STRING_TABLE_SIZE];
const uint16_t *string_descriptors[STRING_TABLE_SIZE];
size_t collected_interface_strings_length = 0;
char serial_number_hex_string[25];
uint8_t *device_descriptor = nullptr;
uint8_t *configuration_descriptor = nullptr;

void make_serial_number() {
    uint8_t uid[12];
    common_hal_mcu_processor_get_uid(uid);
    for (size_t i = 0; i < sizeof uid; ++i) {
        serial_number_hex_string[2 * i] = "0123456789ABCDEF"[uid[i] >> 4];
        serial_number_hex_string[2 * i + 1] = "0123456789ABCDEF"[uid[i] & 15];
    }
    serial_number_hex_string[24] = 0;
}

void put_le16(uint8_t *at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// One block for every recorded string, 2 bytes of header and 2 per character.
bool convert_strings() {
    size_t count = current_interface_string;
    auto *block = static_cast<uint16_t *>(port_malloc(2 * (collected_interface_strings_length + count), false));
    if (!block) {
        return false;
    }
    uint16_t *at = block;
    string_descriptors[0] = reinterpret_cast<const uint16_t *>(language_table);
    for (size_t index = 1; index < count; ++index) {
        const char *text = collected_interface_strings[index];
        size_t length = text ? strlen(text) : 0;
        // The length byte holds at most 255: longer texts are cut (the custom
        // names are limited to 126 bytes, so only a faulty caller gets here).
        if (length > 126) {
            length = 126;
        }
        at[0] = uint16_t(0x0300 | (2 + 2 * length));
        for (size_t i = 0; i < length; ++i) {
            at[1 + i] = static_cast<uint8_t>(text[i]);
        }
        string_descriptors[index] = at;
        at += 1 + length;
    }
    return true;
}

}  // namespace

void usb_add_interface_string(uint8_t index, const char *text) {
    if (index > USB_MAX_STRING_INDEX) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
    }
    collected_interface_strings[index] = text;
    collected_interface_strings_length += strlen(text);
}

bool usb_build_descriptors(const usb_identification_t *identification) {
    make_serial_number();
    collected_interface_strings_length = 0;
    current_interface_string = 1;
    for (const char *&text : collected_interface_strings) {
        text = nullptr;
    }
    for (const uint16_t *&descriptor : string_descriptors) {
        descriptor = nullptr;
    }

    auto *device = static_cast<uint8_t *>(port_malloc(sizeof device_template, false));
    if (!device) {
        return false;
    }
    memcpy(device, device_template, sizeof device_template);
    uint16_t vid = identification ? identification->vid : USB_DEFAULT_VID;
    uint16_t pid = identification ? identification->pid : USB_DEFAULT_PID;
    put_le16(device + DEVICE_VID, vid);
    put_le16(device + DEVICE_PID, pid);
    usb_add_interface_string(current_interface_string,
                             identification ? identification->manufacturer_name : USB_DEFAULT_MANUFACTURER);
    device[DEVICE_MANUFACTURER] = current_interface_string++;
    usb_add_interface_string(current_interface_string,
                             identification ? identification->product_name : USB_DEFAULT_PRODUCT);
    device[DEVICE_PRODUCT] = current_interface_string++;
    usb_add_interface_string(current_interface_string, serial_number_hex_string);
    device[DEVICE_SERIAL] = current_interface_string++;

    size_t total = sizeof configuration_header;
    total += usb_cdc_console_enabled() ? usb_cdc_descriptor_length() : 0;
    total += usb_cdc_data_enabled() ? usb_cdc_descriptor_length() : 0;
    total += storage_usb_enabled() ? usb_msc_descriptor_length() : 0;
    total += usb_hid_enabled() ? usb_hid_descriptor_length() : 0;
    total += usb_midi_enabled() ? usb_midi_descriptor_length() : 0;
    auto *config = static_cast<uint8_t *>(port_malloc(total, false));
    if (!config) {
        port_free(device);
        return false;
    }
    memcpy(config, configuration_header, sizeof configuration_header);
    put_le16(config + CONFIG_TOTAL_LENGTH, uint16_t(total));

    // The control endpoint is endpoint 0 in both directions.
    descriptor_counts_t counts = {0, 1, 1, 1};
    uint8_t *at = config + sizeof configuration_header;
    if (usb_cdc_console_enabled()) {
        at += usb_cdc_add_descriptor(at, &counts, &current_interface_string, true);
    }
    if (usb_cdc_data_enabled()) {
        at += usb_cdc_add_descriptor(at, &counts, &current_interface_string, false);
    }
    if (storage_usb_enabled()) {
        at += usb_msc_add_descriptor(at, &counts, &current_interface_string);
    }
    if (usb_hid_enabled()) {
        // Hosts look for a boot keyboard or mouse on interface 0 only.
        if (usb_hid_boot_device() != 0 && counts.current_interface != 0) {
            reset_into_safe_mode(SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);
        }
        at += usb_hid_add_descriptor(at, &counts, &current_interface_string,
                                     uint16_t(usb_hid_report_descriptor_length()), usb_hid_boot_device());
    }
    if (usb_midi_enabled()) {
        at += usb_midi_add_descriptor(at, &counts, &current_interface_string);
    }
    config[CONFIG_INTERFACES] = counts.current_interface;
    if (counts.current_endpoint > USB_MAX_ENDPOINT || counts.num_in_endpoints > USB_MAX_ENDPOINT ||
        counts.num_out_endpoints > USB_MAX_ENDPOINT) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_ENDPOINTS);
    }

    if (!convert_strings()) {
        port_free(config);
        port_free(device);
        return false;
    }
    device_descriptor = device;
    configuration_descriptor = config;
    return true;
}

const uint8_t *usb_device_descriptor() { return device_descriptor; }
const uint8_t *usb_configuration_descriptor() { return configuration_descriptor; }

const uint16_t *usb_string_descriptor(uint8_t index) {
    return index < STRING_TABLE_SIZE ? string_descriptors[index] : nullptr;
}

const uint8_t *tud_descriptor_device_cb(void) { return device_descriptor; }
const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return configuration_descriptor; }
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t) { return usb_string_descriptor(index); }

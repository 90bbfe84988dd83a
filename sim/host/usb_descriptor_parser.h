// The simulated host's own reading of USB descriptors, written apart from the
// firmware's builder so that a fault in one is caught by the other.
//
// Parsing checks what a host relies on: lengths inside their buffers, the
// configuration's total length, interface and endpoint counts as declared,
// endpoints after an interface and unique, and the high-speed packet sizes. On a
// violation the parse fails with a sentence saying where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct DeviceDescriptor {
    uint16_t usb_version = 0;
    uint8_t device_class = 0, device_subclass = 0, device_protocol = 0;
    uint8_t max_packet0 = 0;
    uint16_t vendor_id = 0, product_id = 0, device_version = 0;
    uint8_t manufacturer_index = 0, product_index = 0, serial_index = 0;
    uint8_t configuration_count = 0;
};

struct EndpointDescriptor {
    uint8_t address = 0;
    uint8_t attributes = 0;
    uint16_t max_packet = 0;
    uint8_t interval = 0;
    std::vector<Bytes> class_specific;  // descriptors that follow it
    uint8_t type() const { return attributes & 3; }
    bool is_in() const { return (address & 0x80) != 0; }
};

struct InterfaceDescriptor {
    uint8_t number = 0, alternate = 0, endpoint_count = 0;
    uint8_t interface_class = 0, interface_subclass = 0, interface_protocol = 0;
    uint8_t string_index = 0;
    std::vector<Bytes> class_specific;  // between the interface and its first endpoint
    std::vector<EndpointDescriptor> endpoints;
    bool has_hid = false;
    uint16_t hid_version = 0;
    uint8_t hid_country = 0;
    uint16_t hid_report_length = 0;
    Bytes hid_descriptor;
};

struct AssociationDescriptor {
    uint8_t first_interface = 0, interface_count = 0;
    uint8_t function_class = 0, function_subclass = 0, function_protocol = 0;
    uint8_t string_index = 0;
};

struct ConfigDescriptor {
    uint16_t total_length = 0;
    uint8_t interface_count = 0, value = 0, string_index = 0, attributes = 0, max_power = 0;
    std::vector<InterfaceDescriptor> interfaces;
    std::vector<AssociationDescriptor> associations;
};

// What a HID report descriptor declares. Every input, output and feature main
// item becomes a field: where its bits lie in its report (counted after the
// report ID byte), how it is read (constant, variable or array; its logical
// range, negative values when the minimum is negative) and which usages it
// carries, each as usage page << 16 | usage ID, with the top-level
// application collection it belongs to (a keyboard is 0x00010006).
enum class HidReportKind : uint8_t { input, output, feature };
struct HidField {
    HidReportKind kind = HidReportKind::input;
    uint8_t report_id = 0;
    uint32_t bit_offset = 0;
    uint32_t size = 0, count = 0;
    uint32_t flags = 0;  // the main item's data: bit 0 constant, 1 variable, 2 relative
    std::vector<uint32_t> usages;
    uint32_t usage_minimum = 0, usage_maximum = 0;  // both 0 when the item gave no range
    int32_t logical_minimum = 0, logical_maximum = 0;
    uint32_t application = 0;
    bool constant() const { return (flags & 1) != 0; }
    bool variable() const { return (flags & 2) != 0; }
    // The usage of element `index` of a variable field (the last usage
    // repeats for the rest), or 0 when it has none.
    uint32_t element_usage(size_t index) const;
    // The usage an array field's value selects, or 0 (outside the range).
    uint32_t array_usage(int64_t value) const;
    // Element `index` of the field in `report` (the bytes after the ID).
    int64_t value(const uint8_t *report, size_t length, size_t index) const;
};
// Per report ID (0 when the descriptor uses none): the bits of its input,
// output and feature reports, without the ID byte.
struct HidReportSizes {
    uint32_t input_bits = 0, output_bits = 0, feature_bits = 0;
};
struct HidReportInfo {
    std::vector<std::pair<uint8_t, HidReportSizes>> reports;  // in order of first mention
    std::vector<HidField> fields;                              // in order of the main items
    uint32_t collections = 0;                                   // top-level and nested
    bool uses_report_ids = false;
    const HidReportSizes *find(uint8_t id) const {
        for (const auto &r : reports) {
            if (r.first == id) return &r.second;
        }
        return nullptr;
    }
};

bool parse_device_descriptor(const Bytes &raw, DeviceDescriptor *out, std::string *error);
bool parse_config_descriptor(const Bytes &raw, ConfigDescriptor *out, std::string *error);
// A string descriptor as UTF-8 (code units above 0x7F as UTF-8 sequences).
bool parse_string_descriptor(const Bytes &raw, std::string *out, std::string *error);
// Walks the items of a HID report descriptor: sizes in bounds, collections
// balanced, report IDs 1..255, no report without an ID once IDs are used, and
// the global state pushed and popped in pairs.
bool parse_hid_report_descriptor(const Bytes &raw, HidReportInfo *out, std::string *error);
// The language IDs of string descriptor 0.
bool parse_language_ids(const Bytes &raw, std::vector<uint16_t> *out, std::string *error);

}  // namespace sim

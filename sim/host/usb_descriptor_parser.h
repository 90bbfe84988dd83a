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

// What a HID report descriptor declares, per report ID (0 when it uses none):
// the bits of its input, output and feature reports, without the ID byte.
struct HidReportSizes {
    uint32_t input_bits = 0, output_bits = 0, feature_bits = 0;
};
struct HidReportInfo {
    std::vector<std::pair<uint8_t, HidReportSizes>> reports;  // in order of first mention
    uint32_t collections = 0;                                   // top-level and nested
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
// balanced, report IDs 1..255 and the global state pushed and popped in pairs.
bool parse_hid_report_descriptor(const Bytes &raw, HidReportInfo *out, std::string *error);
// The language IDs of string descriptor 0.
bool parse_language_ids(const Bytes &raw, std::vector<uint16_t> *out, std::string *error);

}  // namespace sim

// Descriptor parser of the simulated host; see the header for what it checks.
#include "sim/host/usb_descriptor_parser.h"

#include <set>

namespace sim {

namespace {

// Checks raw descriptor bytes and turns them into structures for the simulated host. The parsers
// for device, configuration and HID report descriptors fill a local result and copy it to the
// caller after the last check, so a failure leaves the output as it was and puts one sentence in
// error, if given. The HID report parser yields a list of fields with their bit positions, and the
// HidField methods later use these to read values from reports and to find the usage each value
// stands for.
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

bool failure(std::string *error, const std::string &text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool parse_device_descriptor(const Bytes &raw, DeviceDescriptor *out, std::string *error) {
    // The exact size is checked first, which makes the fixed offsets up to 17 below valid.
    if (raw.size() != 18) return failure(error, "device descriptor is " + std::to_string(raw.size()) + " bytes, not 18");
    if (raw[0] != 18 || raw[1] != 1) return failure(error, "device descriptor header is wrong");
    const uint8_t *p = raw.data();
    DeviceDescriptor d;
    d.usb_version = le16(p + 2);
    d.device_class = p[4];
    d.device_subclass = p[5];
    d.device_protocol = p[6];
    d.max_packet0 = p[7];
    d.vendor_id = le16(p + 8);
    d.product_id = le16(p + 10);
    d.device_version = le16(p + 12);
    d.manufacturer_index = p[14];
    d.product_index = p[15];
    d.serial_index = p[16];
    d.configuration_count = p[17];
    if (d.max_packet0 != 8 && d.max_packet0 != 16 && d.max_packet0 != 32 && d.max_packet0 != 64) {
        return failure(error, "endpoint 0 packet size " + std::to_string(d.max_packet0) + " is not allowed");
    }
    if (d.usb_version >= 0x0200 && d.max_packet0 != 64) return failure(error, "a high-speed endpoint 0 takes 64 bytes");
    if (d.configuration_count == 0) return failure(error, "no configurations");
    *out = d;
    return true;
}

bool parse_config_descriptor(const Bytes &raw, ConfigDescriptor *out, std::string *error) {
    if (raw.size() < 9 || raw[0] != 9 || raw[1] != 2) return failure(error, "configuration header is wrong");
    ConfigDescriptor c;
    const uint8_t *p = raw.data();
    c.total_length = le16(p + 2);
    c.interface_count = p[4];
    c.value = p[5];
    c.string_index = p[6];
    c.attributes = p[7];
    c.max_power = p[8];
    // The loop below takes raw.size() as the end of the configuration, so a read that is short or
    // too long is refused before any descriptor is walked.
    if (c.total_length != raw.size()) {
        return failure(error, "total length " + std::to_string(c.total_length) + " but " +
                                  std::to_string(raw.size()) + " bytes read");
    }
    if (!(c.attributes & 0x80)) return failure(error, "configuration attributes lack the reserved bit 7");
    // One set for the whole configuration, so an address repeated under a different interface also
    // fails. The direction bit is part of the address: 0x01 and 0x81 can both be present.
    std::set<uint8_t> endpoint_addresses;
    // A set, because alternate settings repeat their interface's number and must count once
    // against interface_count.
    std::set<uint8_t> interface_numbers;
    InterfaceDescriptor *current = nullptr;
    size_t offset = 9;
    while (offset < raw.size()) {
        if (raw.size() - offset < 2) return failure(error, "truncated descriptor at offset " + std::to_string(offset));
        uint8_t length = raw[offset];
        uint8_t type = raw[offset + 1];
        // A length below 2 could not hold the length and type bytes, and a length of 0 would keep
        // the loop at the same offset forever.
        if (length < 2 || offset + length > raw.size()) {
            return failure(error, "descriptor at offset " + std::to_string(offset) + " overruns the configuration");
        }
        const uint8_t *d = raw.data() + offset;
        Bytes bytes(d, d + length);
        switch (type) {
        case 4: {  // interface
            if (length < 9) return failure(error, "short interface descriptor");
            // An interface's endpoints are complete when the next interface begins, so the
            // previous one is checked here and the last one after the loop.
            if (current && current->endpoints.size() != current->endpoint_count) {
                return failure(error, "interface " + std::to_string(current->number) + " declares " +
                                          std::to_string(current->endpoint_count) + " endpoints but has " +
                                          std::to_string(current->endpoints.size()));
            }
            InterfaceDescriptor i;
            i.number = d[2];
            i.alternate = d[3];
            i.endpoint_count = d[4];
            i.interface_class = d[5];
            i.interface_subclass = d[6];
            i.interface_protocol = d[7];
            i.string_index = d[8];
            interface_numbers.insert(i.number);
            c.interfaces.push_back(i);
            // Taken anew after each push_back, which may move the vector's elements and leave an
            // older pointer dangling.
            current = &c.interfaces.back();
            break;
        }
        case 5: {  // endpoint
            // Audio class endpoints use a nine-byte form with two extra bytes; the fields read
            // below have the same place in both.
            if (length != 7 && length != 9) return failure(error, "endpoint descriptor of length " + std::to_string(length));
            if (!current) return failure(error, "endpoint before any interface");
            EndpointDescriptor e;
            e.address = d[2];
            e.attributes = d[3];
            e.max_packet = le16(d + 4);
            e.interval = d[6];
            // Number 0 is the control endpoint, which has no descriptor of its own, and bits 4 to
            // 6 are reserved. 0x81 passes as endpoint 1 IN, while 0x80 and 0x91 fail.
            if ((e.address & 0x0F) == 0 || (e.address & 0x70)) return failure(error, "bad endpoint address");
            if (!endpoint_addresses.insert(e.address).second) {
                return failure(error, "endpoint address used twice: " + std::to_string(e.address));
            }
            // Bits 0 to 10 hold the packet size; the bits above them are not part of it and would
            // spoil the comparisons below.
            uint16_t size = e.max_packet & 0x7FF;
            if (e.type() == 2 && size != 512) return failure(error, "high-speed bulk endpoint not of 512 bytes");
            // At high speed the interval is an exponent, 2^(n-1) microframes, hence the range 1 to
            // 16.
            if (e.type() == 3 && (size == 0 || size > 1024 || e.interval == 0 || e.interval > 16)) {
                return failure(error, "bad interrupt endpoint");
            }
            current->endpoints.push_back(e);
            break;
        }
        case 11: {  // interface association
            if (length != 8) return failure(error, "interface association of length " + std::to_string(length));
            AssociationDescriptor a;
            a.first_interface = d[2];
            a.interface_count = d[3];
            a.function_class = d[4];
            a.function_subclass = d[5];
            a.function_protocol = d[6];
            a.string_index = d[7];
            if (a.interface_count == 0) return failure(error, "empty interface association");
            c.associations.push_back(a);
            break;
        }
        case 0x21: {  // HID
            if (!current || current->interface_class != 3) return failure(error, "HID descriptor outside a HID interface");
            // Six fixed bytes are followed by three for each class descriptor named, so one gives
            // 9 and two give 12. The test for length comes first because d[5] may lie outside a
            // shorter descriptor.
            if (length < 9 || d[5] == 0 || length != 6 + 3 * d[5]) return failure(error, "bad HID descriptor");
            current->has_hid = true;
            current->hid_version = le16(d + 2);
            current->hid_country = d[4];
            if (d[6] != 0x22) return failure(error, "HID descriptor does not name a report descriptor first");
            // The length of the report descriptor, which follows its type byte at offset 6.
            current->hid_report_length = le16(d + 7);
            current->hid_descriptor = bytes;
            break;
        }
        default:
            if (!current) return failure(error, "class descriptor before any interface");
            // Class descriptors carry no reference to their owner, so position decides: before the
            // first endpoint they belong to the interface, after it to the latest endpoint.
            if (current->endpoints.empty()) {
                current->class_specific.push_back(bytes);
            } else {
                current->endpoints.back().class_specific.push_back(bytes);
            }
            break;
        }
        offset += length;
    }
    if (current && current->endpoints.size() != current->endpoint_count) {
        return failure(error, "last interface has the wrong number of endpoints");
    }
    if (interface_numbers.size() != c.interface_count) {
        return failure(error, "configuration declares " + std::to_string(c.interface_count) + " interfaces but has " +
                                  std::to_string(interface_numbers.size()));
    }
    // Waits until the loop is done, since an association comes ahead of the interfaces it groups.
    // First interface 2 with a count of 2 needs both 2 and 3 to exist.
    for (const AssociationDescriptor &a : c.associations) {
        for (unsigned n = a.first_interface; n < (unsigned)a.first_interface + a.interface_count; n++) {
            if (!interface_numbers.count((uint8_t)n)) return failure(error, "association names a missing interface");
        }
    }
    *out = c;
    return true;
}

bool parse_string_descriptor(const Bytes &raw, std::string *out, std::string *error) {
    // The even size ensures that each two-byte read below stays inside raw. A descriptor of just
    // the two header bytes is valid and gives an empty text.
    if (raw.size() < 2 || raw[0] != raw.size() || raw[1] != 3 || raw.size() % 2 != 0) {
        return failure(error, "bad string descriptor");
    }
    std::string text;
    for (size_t i = 2; i < raw.size(); i += 2) {
        uint16_t unit = le16(raw.data() + i);
        // Rewrites a UTF-16 unit as UTF-8 of one, two or three bytes. 0x00E9 becomes C3 A9 and
        // 0x20AC becomes E2 82 AC.
        if (unit < 0x80) {
            text += (char)unit;
        } else if (unit < 0x800) {
            text += (char)(0xC0 | (unit >> 6));
            text += (char)(0x80 | (unit & 0x3F));
        } else {
            text += (char)(0xE0 | (unit >> 12));
            text += (char)(0x80 | ((unit >> 6) & 0x3F));
            text += (char)(0x80 | (unit & 0x3F));
        }
    }
    *out = text;
    return true;
}

namespace {

// Sign-extends from the width the item had in the descriptor: 0x81 in one byte is -127, but in two
// bytes it is 129. An item without data has value 0 and stays 0.
int32_t signed_item(uint32_t value, size_t size) {
    if (size == 1) return (int8_t)value;
    if (size == 2) return (int16_t)value;
    return (int32_t)value;
}

}  // namespace

uint32_t HidField::element_usage(size_t index) const {
    // Listed usages win over a range, and the last one covers the remaining elements: with X and Y
    // listed, element 2 is Y again.
    if (!usages.empty()) return index < usages.size() ? usages[index] : usages.back();
    if (usage_maximum == 0 && usage_minimum == 0) return 0;
    // A range counts up and stops at its maximum: from 0x00090001 to 0x00090003, element 1 is
    // 0x00090002 and element 5 is 0x00090003.
    uint32_t usage = usage_minimum + (uint32_t)index;
    return usage <= usage_maximum ? usage : usage_maximum;
}

uint32_t HidField::array_usage(int64_t value) const {
    // A value outside the logical range means that no control is selected, which the 0 reports.
    if (value < logical_minimum || value > logical_maximum) return 0;
    int64_t offset = value - logical_minimum;
    // Unlike element_usage, an offset past the end gives 0 instead of repeating the last usage.
    // With logical minimum 0 and usage minimum 0x00070000, value 4 selects 0x00070004.
    if (!usages.empty()) return offset < (int64_t)usages.size() ? usages[(size_t)offset] : 0;
    int64_t usage = (int64_t)usage_minimum + offset;
    return usage <= (int64_t)usage_maximum ? (uint32_t)usage : 0;
}

int64_t HidField::value(const uint8_t *report, size_t length, size_t index) const {
    uint64_t bits = 0;
    uint32_t first = bit_offset + (uint32_t)index * size;
    // Bits are gathered lowest first and may cross byte edges: a 12-bit element 1 in a field at
    // bit 8 starts at bit 20, which is bit 4 of byte 2. Bits beyond the report read as 0, and a
    // wider element gives its low 32 bits.
    for (uint32_t i = 0; i < size && i < 32; i++) {
        uint32_t bit = first + i;
        if (bit / 8 < length && (report[bit / 8] >> (bit % 8)) & 1) bits |= (uint64_t)1 << i;
    }
    // The sign bit counts only if the field allows negative values. Eight bits holding 0xFD give
    // 253 - 256 = -3 with a negative logical minimum, and 253 otherwise.
    if (logical_minimum < 0 && size > 0 && size <= 32 && (bits >> (size - 1)) & 1) {
        return (int64_t)bits - ((int64_t)1 << size);
    }
    return (int64_t)bits;
}

bool parse_hid_report_descriptor(const Bytes &raw, HidReportInfo *out, std::string *error) {
    // Global items stay in force from one main item to the next and can be saved and restored with
    // push and pop.
    struct Globals {
        uint32_t usage_page = 0, report_size = 0, report_count = 0;
        uint32_t logical_minimum_raw = 0, logical_maximum_raw = 0;
        size_t logical_minimum_size = 0, logical_maximum_size = 0;
        uint8_t report_id = 0;
    };
    // Local items describe just the next main item. Usages keep their raw form until then, because
    // the page is joined to them at that point.
    struct Locals {
        std::vector<std::pair<uint32_t, bool>> usages;  // value, extended (page given)
        uint32_t minimum = 0, maximum = 0;
        bool minimum_extended = false, maximum_extended = false, range = false;
    };
    Globals globals;
    Locals locals;
    std::vector<Globals> stack;
    HidReportInfo info;
    int depth = 0;
    uint32_t application = 0;
    // Finds or creates the bit totals of a report ID. The reference points into info.reports, so
    // it must not be kept across a call that may add an entry.
    auto sizes_of = [&](uint8_t id) -> HidReportSizes & {
        for (auto &r : info.reports) {
            if (r.first == id) return r.second;
        }
        info.reports.push_back({id, HidReportSizes{}});
        return info.reports.back().second;
    };
    auto full_usage = [&](uint32_t value, bool extended) {
        // A four-byte usage already holds its page. A shorter one takes the page in force when the
        // main item is reached: page 0x07 with usage 0xE0 gives 0x000700E0.
        return extended ? value : (globals.usage_page << 16 | (value & 0xFFFF));
    };
    auto add_field = [&](HidReportKind kind, uint32_t flags) {
        HidReportSizes &sizes = sizes_of(globals.report_id);
        uint32_t &bits = kind == HidReportKind::input    ? sizes.input_bits
                         : kind == HidReportKind::output ? sizes.output_bits
                                                         : sizes.feature_bits;
        HidField field;
        field.kind = kind;
        field.report_id = globals.report_id;
        // The running total of this report ID and direction is where the field starts. Input,
        // output and feature totals are separate, as they are different reports.
        field.bit_offset = bits;
        field.size = globals.report_size;
        field.count = globals.report_count;
        field.flags = flags;
        for (const auto &usage : locals.usages) field.usages.push_back(full_usage(usage.first, usage.second));
        if (locals.range) {
            field.usage_minimum = full_usage(locals.minimum, locals.minimum_extended);
            field.usage_maximum = full_usage(locals.maximum, locals.maximum_extended);
        }
        field.logical_minimum = signed_item(globals.logical_minimum_raw, globals.logical_minimum_size);
        // The maximum is signed only when the minimum is negative. A one-byte 0xFF after minimum 0
        // therefore means 255 and not -1, while 0x81 and 0x7F give -127 to 127.
        field.logical_maximum = field.logical_minimum < 0
                                    ? signed_item(globals.logical_maximum_raw, globals.logical_maximum_size)
                                    : (int32_t)globals.logical_maximum_raw;
        field.application = application;
        // Constant fields advance the total too, so after three button bits and five bits of
        // padding the next field starts at bit 8.
        bits += globals.report_size * globals.report_count;
        info.fields.push_back(field);
    };
    size_t at = 0;
    while (at < raw.size()) {
        uint8_t prefix = raw[at];
        // Tested before the prefix is split up, since 0xFE would otherwise decode as the reserved
        // type 3 and fail.
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (at + 3 > raw.size() || at + 3 + raw[at + 1] > raw.size()) return failure(error, "truncated long item");
            at += 3 + raw[at + 1];
            continue;
        }
        // The low two bits code the data size, with 3 standing for four bytes.
        size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > raw.size()) return failure(error, "item at offset " + std::to_string(at) + " is truncated");
        uint32_t value = 0;
        for (size_t i = 0; i < size; i++) value |= (uint32_t)raw[at + 1 + i] << (8 * i);
        // Prefix 0x05 splits into one data byte, type 1 and tag 0, a usage page; 0x81 is one data
        // byte, type 0 and tag 8, an input.
        uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 0) {  // main
            switch (tag) {
            case 0x8: add_field(HidReportKind::input, value); break;
            case 0x9: add_field(HidReportKind::output, value); break;
            case 0xB: add_field(HidReportKind::feature, value); break;
            case 0xA:
                // Nested collections leave the application alone, so the fields in a mouse's inner
                // pointer collection are still filed under mouse.
                if (depth == 0 && !locals.usages.empty()) {
                    application = full_usage(locals.usages.front().first, locals.usages.front().second);
                }
                depth++;
                info.collections++;
                break;
            case 0xC:
                // Checked at once, so a surplus end cannot be evened out by a collection opened
                // later. Collections left open are caught after the loop.
                if (--depth < 0) return failure(error, "end collection without a collection");
                break;
            default: return failure(error, "unknown main item");
            }
            // Collections clear the local items as well, which keeps a collection's own usage from
            // being attached to its first field.
            locals = Locals{};
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x0: globals.usage_page = value; break;
            case 0x1:
                // Kept raw with its size, because how the pair of limits is read depends on both
                // and is settled in add_field.
                globals.logical_minimum_raw = value;
                globals.logical_minimum_size = size;
                break;
            case 0x2:
                globals.logical_maximum_raw = value;
                globals.logical_maximum_size = size;
                break;
            case 0x7: globals.report_size = value; break;
            case 0x9: globals.report_count = value; break;
            case 0x8:
                // IDs travel as one byte in front of the report, and 0 is reserved to mean that
                // there is none.
                if (value == 0 || value > 255) return failure(error, "report ID out of range");
                // Once any ID is used, all reports carry the prefix byte, so a field declared
                // earlier without an ID would have no valid place.
                if (!info.uses_report_ids && !info.reports.empty()) {
                    return failure(error, "report ID after reports without one");
                }
                info.uses_report_ids = true;
                globals.report_id = (uint8_t)value;
                break;
            case 0xA: stack.push_back(globals); break;
            case 0xB:
                if (stack.empty()) return failure(error, "pop without push");
                // Restores the whole set, including the report ID and the usage page.
                globals = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 2) {  // local
            switch (tag) {
            case 0x0: locals.usages.push_back({value, size == 4}); break;
            case 0x1:
                locals.minimum = value;
                locals.minimum_extended = size == 4;
                locals.range = true;
                break;
            case 0x2:
                locals.maximum = value;
                locals.maximum_extended = size == 4;
                locals.range = true;
                break;
            default: break;
            }
        } else {
            return failure(error, "reserved item type");
        }
        at += 1 + size;
    }
    if (depth != 0) return failure(error, "unclosed collection");
    if (!stack.empty()) return failure(error, "push without pop");
    *out = info;
    return true;
}

bool parse_language_ids(const Bytes &raw, std::vector<uint16_t> *out, std::string *error) {
    // At least four bytes, the header and one language ID, so a successful result is not empty.
    if (raw.size() < 4 || raw[0] != raw.size() || raw[1] != 3 || raw.size() % 2 != 0) {
        return failure(error, "bad language ID descriptor");
    }
    out->clear();
    for (size_t i = 2; i < raw.size(); i += 2) out->push_back(le16(raw.data() + i));
    return true;
}

}  // namespace sim

// The computer's HID layer; see the header.
#include "sim/host/hid_reports.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Turns input report packets into trace lines and LED states into output reports. load parses the
// report descriptor into info_, and describe_input then walks those fields, or reads fixed byte
// positions when a boot device is selected. Both keyboard paths end in describe_keyboard, which
// compares the keys with those stored in pressed_ for the same report ID. The order of packets
// therefore matters: skipping one changes which keys count as newly pressed in the next.
constexpr uint32_t KEYBOARD_APPLICATION = 0x00010006;
constexpr uint32_t MOUSE_APPLICATION = 0x00010002;
constexpr uint32_t CONSUMER_APPLICATION = 0x000C0001;
constexpr uint16_t KEYBOARD_PAGE = 0x07, LED_PAGE = 0x08, BUTTON_PAGE = 0x09, CONSUMER_PAGE = 0x0C;
constexpr uint32_t USAGE_X = 0x00010030, USAGE_Y = 0x00010031, USAGE_WHEEL = 0x00010038;
constexpr uint8_t LEFT_CONTROL = 0xE0;
// Masks over the modifier byte, where bit n stands for usage 0xE0 + n. 0x22 covers 0xE1 and 0xE5,
// the two Shift keys, and 0xDD is its complement, so a modifier bit falls in exactly one mask.
constexpr uint8_t SHIFT_BITS = 0x22, OTHER_MODIFIER_BITS = 0xDD;

uint16_t page_of(uint32_t usage) { return (uint16_t)(usage >> 16); }
uint16_t id_of(uint32_t usage) { return (uint16_t)usage; }

// What a US layout types for a key, without and with Shift (0: nothing).
struct key_text {
    char plain, shifted;
};
// The tables are indexed by distance from the first usage of their range, so plain and shifted
// strings must keep the same order and length. Key 0x0B gives 'a' + 7 = 'h', and 0x33 gives index
// 6, ';' or ':' with Shift.
key_text us_layout(uint8_t key) {
    static const char digits[] = "1234567890", shifted_digits[] = "!@#$%^&*()";
    static const char punctuation[] = "-=[]\\#;'`,./", shifted_punctuation[] = "_+{}|~:\"~<>?";
    if (key >= 0x04 && key <= 0x1D) return {char('a' + key - 0x04), char('A' + key - 0x04)};
    if (key >= 0x1E && key <= 0x27) return {digits[key - 0x1E], shifted_digits[key - 0x1E]};
    if (key >= 0x2D && key <= 0x38) return {punctuation[key - 0x2D], shifted_punctuation[key - 0x2D]};
    switch (key) {
    case 0x28: return {'\n', '\n'};  // Enter
    case 0x2A: return {'\b', '\b'};  // Backspace
    case 0x2B: return {'\t', '\t'};
    case 0x2C: return {' ', ' '};
    default: return {0, 0};
    }
}

std::string hex_list(const uint8_t *bytes, size_t length, const char *separator) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < length; i++) {
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        if (i > 0) out += separator;
        out += hex;
    }
    return out;
}

}  // namespace

std::string quoted(const std::string &text) {
    std::string out = "\"";
    // Reading as unsigned char keeps bytes from 0x80 up positive, so 0xE9 prints as \xe9 and fits
    // the five-byte buffer instead of being sign-extended.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += (char)c;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

bool HidReports::load(const Bytes &report_descriptor, std::string *error) {
    loaded_ = parse_hid_report_descriptor(report_descriptor, &info_, error);
    // Keys held under the former descriptor are forgotten, so they count as newly pressed in the
    // next report.
    pressed_.clear();
    return loaded_;
}

std::string HidReports::describe_keyboard(uint8_t report_id, uint8_t modifiers, const std::vector<uint8_t> &keys) {
    // A reference into the map, created empty on the first report of an ID; it is read below and
    // then overwritten with the current keys.
    std::vector<uint8_t> &before = pressed_[report_id];
    std::string text;
    if (!(modifiers & OTHER_MODIFIER_BITS)) {
        for (uint8_t key : keys) {
            // A key that stays down adds no text. With 0b held before and 0b,08 now under
            // modifiers 02, the line lists both keys but the text is just "E".
            if (std::find(before.begin(), before.end(), key) != before.end()) continue;
            key_text t = us_layout(key);
            char c = (modifiers & SHIFT_BITS) ? t.shifted : t.plain;
            if (c) text += c;
        }
    }
    // Must follow the loop above, which still needs the old list. It also runs while Ctrl, Alt or
    // GUI is held, so releasing the modifier does not make a held key look new.
    before = keys;
    char head[32];
    snprintf(head, sizeof head, "keyboard modifiers=%02x keys=", modifiers);
    std::string line = head + hex_list(keys.data(), keys.size(), ",");
    if (!text.empty()) line += " text=" + quoted(text);
    return line;
}

std::string HidReports::describe_input(const Bytes &packet) {
    // Without a loaded descriptor the field list is emptied, so application stays 0 below and the
    // packet is shown as bytes.
    if (!loaded_) info_ = HidReportInfo{};
    if (boot_device_ == 1 && packet.size() >= 3) {
        std::vector<uint8_t> keys;
        for (size_t i = 2; i < packet.size() && i < 8; i++) {
            if (packet[i] != 0) keys.push_back(packet[i]);
        }
        return describe_keyboard(0, packet[0], keys);
    }
    if (boot_device_ == 2 && packet.size() >= 3) {
        char line[64];
        snprintf(line, sizeof line, "mouse buttons=%02x x=%d y=%d wheel=%d", packet[0] & 0x1F, (int8_t)packet[1],
                 (int8_t)packet[2], packet.size() > 3 ? (int8_t)packet[3] : 0);
        return line;
    }
    // The ID byte comes off before decoding because field bit offsets count from the data after
    // it. An empty packet gives ID 0 and length 0.
    uint8_t id = loaded_ && info_.uses_report_ids && !packet.empty() ? packet[0] : 0;
    size_t skip = loaded_ && info_.uses_report_ids ? 1 : 0;
    const uint8_t *data = packet.data() + (skip <= packet.size() ? skip : packet.size());
    size_t length = packet.size() - (skip <= packet.size() ? skip : packet.size());

    uint32_t application = 0;
    uint8_t modifiers = 0, buttons = 0;
    std::vector<uint8_t> keys;
    int64_t x = 0, y = 0, wheel = 0;
    std::vector<uint16_t> consumer;
    for (const HidField &f : info_.fields) {
        if (f.kind != HidReportKind::input || f.report_id != id || f.constant()) continue;
        // The first non-constant input field of this report decides how the whole line is
        // formatted.
        if (application == 0) application = f.application;
        for (size_t i = 0; i < f.count; i++) {
            int64_t v = f.value(data, length, i);
            // In a variable field the position names the control and the value is its state, so
            // zero means idle. In an array field the value itself selects the usage, as with a
            // keyboard's key slots.
            uint32_t usage = f.variable() ? (v != 0 ? f.element_usage(i) : 0) : f.array_usage(v);
            if (usage == 0) continue;
            if (f.variable() && usage == USAGE_X) {
                x = v;
            } else if (f.variable() && usage == USAGE_Y) {
                y = v;
            } else if (f.variable() && usage == USAGE_WHEEL) {
                wheel = v;
            } else if (page_of(usage) == KEYBOARD_PAGE && id_of(usage) >= LEFT_CONTROL && id_of(usage) <= 0xE7) {
                // Rebuilds the boot layout's modifier byte: usage 0xE1 sets bit 1, giving 02, so
                // describe_keyboard can serve both protocols.
                modifiers |= (uint8_t)(1 << (id_of(usage) - LEFT_CONTROL));
            } else if (page_of(usage) == KEYBOARD_PAGE && id_of(usage) != 0) {
                keys.push_back((uint8_t)id_of(usage));
            } else if (page_of(usage) == BUTTON_PAGE && id_of(usage) >= 1 && id_of(usage) <= 8) {
                buttons |= (uint8_t)(1 << (id_of(usage) - 1));
            } else if (page_of(usage) == CONSUMER_PAGE) {
                consumer.push_back(id_of(usage));
            }
        }
    }
    char line[96];
    switch (application) {
    case KEYBOARD_APPLICATION:
        return describe_keyboard(id, modifiers, keys);
    case MOUSE_APPLICATION:
        snprintf(line, sizeof line, "mouse buttons=%02x x=%lld y=%lld wheel=%lld", buttons, (long long)x,
                 (long long)y, (long long)wheel);
        return line;
    case CONSUMER_APPLICATION: {
        std::string usages;
        for (uint16_t usage : consumer) {
            snprintf(line, sizeof line, "%s%04x", usages.empty() ? "" : ",", usage);
            usages += line;
        }
        return "consumer-control usage=" + (usages.empty() ? std::string("0000") : usages);
    }
    default:
        snprintf(line, sizeof line, "report id=%u bytes=", id);
        return line + hex_list(data, length, " ");
    }
}

bool HidReports::keyboard_leds_report(uint8_t leds, uint8_t *report_id, Bytes *report) const {
    if (boot_device_ == 1) {
        *report_id = 0;
        *report = {(uint8_t)(leds & 0x1F)};
        return true;
    }
    if (!loaded_) return false;
    const HidField *first = nullptr;
    for (const HidField &f : info_.fields) {
        if (f.kind == HidReportKind::output && f.application == KEYBOARD_APPLICATION) {
            first = &f;
            break;
        }
    }
    if (first == nullptr) return false;
    // The first keyboard output field fixes which report is built; fields of other report IDs are
    // left out.
    const HidReportSizes *sizes = info_.find(first->report_id);
    // Rounds bits up to whole bytes, so 5 LED bits without padding still give one byte.
    Bytes data((sizes->output_bits + 7) / 8, 0);
    for (const HidField &f : info_.fields) {
        if (f.kind != HidReportKind::output || f.report_id != first->report_id || !f.variable()) continue;
        for (size_t i = 0; i < f.count; i++) {
            uint32_t usage = f.element_usage(i);
            if (page_of(usage) != LED_PAGE || id_of(usage) < 1 || id_of(usage) > 8) continue;
            if (!((leds >> (id_of(usage) - 1)) & 1)) continue;
            // LED usage 2 tests bit 1 of leds. In a one-bit field starting at offset 0 with usage
            // 1, it is element 1, so leds=02 sets data[0] to 02.
            uint32_t bit = f.bit_offset + (uint32_t)i * f.size;
            if (bit / 8 < data.size()) data[bit / 8] |= (uint8_t)(1 << (bit % 8));
        }
    }
    *report_id = first->report_id;
    *report = data;
    // Inserted last, since the bit offsets used above do not count the ID byte.
    if (info_.uses_report_ids) report->insert(report->begin(), first->report_id);
    return true;
}

}  // namespace sim

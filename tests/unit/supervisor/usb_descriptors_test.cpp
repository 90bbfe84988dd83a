// The descriptor builder over fakes of the port heap, the unique ID and safe
// mode: the default configuration read back through the simulated host's own
// descriptor parser, the string table, the serial number, custom
// identification, configurations the board refuses, and allocation failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/usb_descriptor_parser.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"

namespace {
// Carries the reason out of the builder: the fake reset_into_safe_mode throws this, so nothing
// after that call runs, and the test that catches it compares the reason.
struct safe_mode_entered {
    safe_mode_t reason;
};
uint8_t fake_uid[12];
int allocations_left = -1;  // -1: no limit
std::vector<void *> allocated;
}  // namespace

void *port_malloc(size_t size, bool) {
    // Counts down to 0 and stays there. With allocations_left at 2, two calls succeed and each
    // later one returns null until a test sets the counter again.
    if (allocations_left == 0) {
        return nullptr;
    }
    if (allocations_left > 0) {
        --allocations_left;
    }
    void *block = malloc(size);
    allocated.push_back(block);
    return block;
}
void port_free(void *ptr) {
    // The entry is blanked so that TearDown does not free the same block a second time; free does
    // nothing with the null left behind.
    for (void *&block : allocated) {
        if (block == ptr) {
            block = nullptr;
        }
    }
    free(ptr);
}
void reset_into_safe_mode(safe_mode_t reason) { throw safe_mode_entered{reason}; }
void common_hal_mcu_processor_get_uid(uint8_t *raw_id) { memcpy(raw_id, fake_uid, sizeof fake_uid); }
bool usb_connected() { return false; }
bool usb_started() { return false; }

namespace {

using sim::Bytes;

// Walks a string descriptor as bytes: the total length, the type 3, then two bytes for each
// character, low byte first. "Maker" has length 2 + 5 * 2 = 12, so i takes the values 2, 4, 6, 8
// and 10.
std::string text_of(const uint16_t *descriptor) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(descriptor);
    std::string text;
    EXPECT_EQ(bytes[1], 3);
    for (int i = 2; i < bytes[0]; i += 2) {
        EXPECT_EQ(bytes[i + 1], 0) << "a byte is widened to one code unit";
        text += char(bytes[i]);
    }
    return text;
}

class UsbDescriptorsTest : public ::testing::Test {
protected:
    // Also called in the middle of tests to return to the default functions. It leaves the
    // allocated list alone, so blocks from an earlier build in the same test stay recorded until
    // TearDown.
    void SetUp() override {
        storage_usb_set_defaults();
        usb_cdc_set_defaults();
        usb_hid_set_defaults();
        usb_midi_set_defaults();
        for (size_t i = 0; i < sizeof fake_uid; ++i) {
            // Gives 0x0A, 0x1B, 0x2C and so on up to 0xC5. The two hex digits of each byte differ,
            // so swapped digits or bytes would show in the serial number string.
            fake_uid[i] = uint8_t(0x0A + 0x11 * i);
        }
        allocations_left = -1;
    }
    void TearDown() override {
        usb_hid_set_defaults();  // gives back the descriptor copy an enable made
        for (void *block : allocated) {
            free(block);
        }
        allocated.clear();
    }
    // Takes the size from the descriptor's own length field, bytes 2 and 3 with the low byte
    // first: 218 is stored as 218, 0. A build must have succeeded before this is called.
    Bytes configuration() {
        const uint8_t *c = usb_configuration_descriptor();
        return Bytes(c, c + (c[2] | c[3] << 8));
    }
    // A builder that returns normally, with true or with false, yields SAFE_MODE_NONE, so the
    // comparison with the expected reason also fails when safe mode was not requested at all.
    safe_mode_t build_expecting_safe_mode() {
        try {
            usb_build_descriptors(nullptr);
        } catch (const safe_mode_entered &entered) {
            return entered.reason;
        }
        return SAFE_MODE_NONE;
    }
};

TEST_F(UsbDescriptorsTest, DefaultConfigurationParsesWithItsInterfacesAndEndpoints) {
    ASSERT_TRUE(usb_build_descriptors(nullptr));
    const Bytes device(usb_device_descriptor(), usb_device_descriptor() + 18);
    EXPECT_EQ(device, (Bytes{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x56, 0x04, 0x3D, 0x00, 0x00, 0x01,
                             0x01, 0x02, 0x03, 0x01}));

    sim::ConfigDescriptor config;
    std::string error;
    const Bytes raw = configuration();
    ASSERT_TRUE(sim::parse_config_descriptor(raw, &config, &error)) << error;
    // The sum is 9 for the header, 66 for CDC, 23 for storage, 32 for HID and 88 for MIDI. The
    // MIDI part therefore starts at offset 130, on which the last check of this test relies.
    EXPECT_EQ(raw.size(), 218u);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 9), (Bytes{0x09, 0x02, 218, 0, 6, 1, 0, 0xA0, 0x32}));
    EXPECT_EQ(config.interface_count, 6);

    struct expected_interface {
        uint8_t number, interface_class, subclass, string_index;
        std::vector<std::pair<uint8_t, uint8_t>> endpoints;  // address, transfer type
    };
    const expected_interface expected[] = {
        {0, 0x02, 0x02, 4, {{0x81, 3}}},
        {1, 0x0A, 0x00, 5, {{0x03, 2}, {0x82, 2}}},
        {2, 0x08, 0x06, 6, {{0x84, 2}, {0x05, 2}}},
        {3, 0x03, 0x00, 7, {{0x86, 3}, {0x07, 3}}},
        {4, 0x01, 0x01, 9, {}},
        {5, 0x01, 0x03, 8, {{0x09, 2}, {0x88, 2}}},
    };
    // Has to stop the test on a mismatch, because the loop indexes config.interfaces by the length
    // of the expected table.
    ASSERT_EQ(config.interfaces.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const sim::InterfaceDescriptor &itf = config.interfaces[i];
        SCOPED_TRACE("interface " + std::to_string(i));
        EXPECT_EQ(itf.number, expected[i].number);
        EXPECT_EQ(itf.interface_class, expected[i].interface_class);
        EXPECT_EQ(itf.interface_subclass, expected[i].subclass);
        EXPECT_EQ(itf.string_index, expected[i].string_index);
        ASSERT_EQ(itf.endpoints.size(), expected[i].endpoints.size());
        for (size_t e = 0; e < itf.endpoints.size(); ++e) {
            EXPECT_EQ(itf.endpoints[e].address, expected[i].endpoints[e].first);
            EXPECT_EQ(itf.endpoints[e].type(), expected[i].endpoints[e].second);
        }
    }
    // The HID descriptor announces the combined report descriptor of the
    // keyboard, the mouse and the consumer control.
    EXPECT_EQ(config.interfaces[3].hid_report_length, 67 + 64 + 25);
    // The MIDI header names the streaming interface.
    EXPECT_EQ(raw[9 + 66 + 23 + 32 + 17], 5);
}

TEST_F(UsbDescriptorsTest, StringTableHoldsEveryNameOnce) {
    ASSERT_TRUE(usb_build_descriptors(nullptr));
    const auto *language = reinterpret_cast<const uint8_t *>(usb_string_descriptor(0));
    EXPECT_EQ(Bytes(language, language + 4), (Bytes{0x04, 0x03, 0x09, 0x04}));
    // The position in this array is the string index, so entry 0, the language descriptor, is left
    // null and the loop starts at 1. Entry 3 is fake_uid in upper-case hex, and entries 4 to 9 are
    // the names the interfaces refer to by string_index.
    const char *expected[] = {
        nullptr, "Analog Devices, Inc.", "MAX32690 EvKit", "0A1B2C3D4E5F708192A3B4C5", "Korvane CDC control",
        "Korvane CDC data", "Korvane Mass Storage", "Korvane HID", "Korvane MIDI", "Korvane Audio",
        "Korvane usb_midi.ports[0]", "Korvane usb_midi.ports[0]"};
    for (uint8_t index = 1; index < std::size(expected); ++index) {
        ASSERT_NE(usb_string_descriptor(index), nullptr) << int(index);
        EXPECT_EQ(text_of(usb_string_descriptor(index)), expected[index]) << int(index);
    }
    EXPECT_EQ(usb_string_descriptor(12), nullptr);
    EXPECT_EQ(usb_string_descriptor(200), nullptr);
}

TEST_F(UsbDescriptorsTest, CustomIdentificationReachesTheDeviceAndItsStrings) {
    usb_identification_t custom = {0x1209, 0xBEEF, "Maker", "Widget"};
    ASSERT_TRUE(usb_build_descriptors(&custom));
    EXPECT_EQ(usb_device_descriptor()[8] | usb_device_descriptor()[9] << 8, 0x1209);
    EXPECT_EQ(usb_device_descriptor()[10] | usb_device_descriptor()[11] << 8, 0xBEEF);
    EXPECT_EQ(text_of(usb_string_descriptor(1)), "Maker");
    EXPECT_EQ(text_of(usb_string_descriptor(2)), "Widget");
}

TEST_F(UsbDescriptorsTest, FunctionChoicesShapeTheConfiguration) {
    struct case_t {
        const char *name;
        bool console, data, storage, midi;
        // 0xFF is this test's own mark for leaving HID out; another value goes to the enable call
        // as the boot device.
        uint8_t boot_device;
        uint16_t total_length;
        uint8_t interfaces;
    };
    const usb_hid_device_t *keyboard[] = {&usb_hid_device_keyboard};
    // Each length is the 9-byte header plus the parts switched on: 66 bytes and two interfaces for
    // each CDC channel, 32 and one for HID, 88 and two for MIDI. Console with data gives 9 + 66 +
    // 66 = 141 bytes and four interfaces.
    const case_t cases[] = {
        {"only MIDI", false, false, false, true, 0xFF, 9 + 88, 2},
        {"data channel alone", false, true, false, false, 0xFF, 9 + 66, 2},
        {"boot keyboard alone", false, false, false, false, 1, 9 + 32, 1},
        {"console and data without the others", true, true, false, false, 0xFF, 9 + 66 + 66, 4},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(common_hal_usb_cdc_enable(c.console, c.data));
        ASSERT_TRUE(common_hal_storage_usb_enable(c.storage));
        ASSERT_TRUE(common_hal_usb_midi_enable(c.midi));
        if (c.boot_device == 0xFF) {
            ASSERT_EQ(common_hal_usb_hid_enable(nullptr, 0, 0), usb_hid_enable_result::ok);
        } else {
            ASSERT_EQ(common_hal_usb_hid_enable(keyboard, 1, c.boot_device), usb_hid_enable_result::ok);
        }
        ASSERT_TRUE(usb_build_descriptors(nullptr));
        sim::ConfigDescriptor config;
        std::string error;
        ASSERT_TRUE(sim::parse_config_descriptor(configuration(), &config, &error)) << error;
        EXPECT_EQ(config.total_length, c.total_length);
        EXPECT_EQ(config.interface_count, c.interfaces);
        if (c.boot_device != 0xFF) {
            EXPECT_EQ(config.interfaces[0].interface_subclass, 1);
            EXPECT_EQ(config.interfaces[0].interface_protocol, c.boot_device);
        }
    }
}

TEST_F(UsbDescriptorsTest, ImpossibleConfigurationsEnterSafeMode) {
    // CDC data beside the default functions needs endpoint 13.
    ASSERT_TRUE(common_hal_usb_cdc_enable(true, true));
    EXPECT_EQ(build_expecting_safe_mode(), SAFE_MODE_USB_TOO_MANY_ENDPOINTS);

    // A boot keyboard that would not be interface 0.
    SetUp();
    const usb_hid_device_t *keyboard[] = {&usb_hid_device_keyboard};
    ASSERT_EQ(common_hal_usb_hid_enable(keyboard, 1, 1), usb_hid_enable_result::ok);
    // CDC and storage are on again after SetUp and take interfaces 0 to 2, so HID would become
    // interface 3. Enabling the keyboard succeeds all the same; the conflict is found only when
    // the descriptors are built.
    EXPECT_EQ(build_expecting_safe_mode(), SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);

    try {
        usb_add_interface_string(17, "one too many");
        ADD_FAILURE() << "string index 17 accepted";
    } catch (const safe_mode_entered &entered) {
        EXPECT_EQ(entered.reason, SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
    }
}

TEST_F(UsbDescriptorsTest, AnyFailedAllocationLeavesUsbOff) {
    // Device descriptor, configuration, string block.
    for (int succeed = 0; succeed < 3; ++succeed) {
        SCOPED_TRACE(succeed);
        allocations_left = succeed;
        EXPECT_FALSE(usb_build_descriptors(nullptr));
    }
    // Three allocations must be enough, so a builder that needs a fourth fails here. The call also
    // shows that the failed attempts before it do not prevent a later build.
    allocations_left = 3;
    EXPECT_TRUE(usb_build_descriptors(nullptr));
}

}  // namespace

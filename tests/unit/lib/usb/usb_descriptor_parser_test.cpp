// The simulated host's descriptor parser refuses what a host would refuse; it is
// the oracle for the firmware's descriptor builder, so its refusals matter.
#include <gtest/gtest.h>

#include "sim/host/usb_descriptor_parser.h"
#include "tests/unit/lib/usb/usb_test_device.h"

namespace usbtest {
namespace {

TEST(UsbDescriptorParser, AcceptsTheTestConfigurationAndRefusesDamagedCopies) {
    sim::ConfigDescriptor config;
    std::string error;
    ASSERT_TRUE(sim::parse_config_descriptor(configuration_descriptor, &config, &error)) << error;

    struct Damage {
        const char *what;
        size_t at;
        uint8_t value;
    };
    const Damage cases[] = {
        {"total length one short", 2, (uint8_t)(configuration_descriptor.size() - 1)},
        {"one interface too many declared", 4, 7},
        {"attributes without bit 7", 7, 0x20},
        {"descriptor running past the end", 9 + 66 + 23 + 32 + 88 - 12, 40},  // the last endpoint's length
        {"MSC declares three endpoints", 9 + 66 + 4, 3},
        {"bulk endpoint of 64 bytes", 9 + 66 + 9 + 4, 64},
        {"endpoint address used twice", 9 + 66 + 9 + 2, 0x82},
        {"zero-length descriptor", 9 + 8, 0},
        {"HID descriptor with two entries declared", 9 + 66 + 23 + 9 + 5, 2},
    };
    for (const Damage &d : cases) {
        Bytes raw = configuration_descriptor;
        raw[d.at] = d.value;
        sim::ConfigDescriptor out;
        EXPECT_FALSE(sim::parse_config_descriptor(raw, &out, &error)) << d.what;
    }
    Bytes truncated(configuration_descriptor.begin(), configuration_descriptor.end() - 1);
    EXPECT_FALSE(sim::parse_config_descriptor(truncated, &config, &error));

    sim::DeviceDescriptor device;
    EXPECT_TRUE(sim::parse_device_descriptor(device_descriptor, &device, &error)) << error;
    Bytes bad_packet = device_descriptor;
    bad_packet[7] = 32;  // not allowed for a high-speed device
    EXPECT_FALSE(sim::parse_device_descriptor(bad_packet, &device, &error));
}

TEST(UsbDescriptorParser, HidReportItems) {
    sim::HidReportInfo info;
    std::string error;
    // Mouse-like: ID 2, 3 buttons + 5 bits padding + 3 axes of 8 bits.
    const Bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00, 0x95, 0x03,
                         0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0xA4, 0x95, 0x03, 0x75,
                         0x08, 0x81, 0x06, 0xB4, 0xC0, 0xC0};
    ASSERT_TRUE(sim::parse_hid_report_descriptor(mouse, &info, &error)) << error;
    ASSERT_NE(info.find(2), nullptr);
    EXPECT_EQ(info.find(2)->input_bits, 32u);
    EXPECT_EQ(info.collections, 2u);

    const Bytes refused[] = {
        {0x05},                    // item truncated
        {0xA1, 0x01},              // collection never closed
        {0xC0},                    // end without a collection
        {0xB4},                    // pop without push
        {0x85, 0x00},              // report ID 0
        {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01},  // an ID after reports without one
    };
    for (const Bytes &raw : refused) EXPECT_FALSE(sim::parse_hid_report_descriptor(raw, &info, &error));
}

}  // namespace
}  // namespace usbtest

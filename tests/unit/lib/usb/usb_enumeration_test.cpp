// Enumeration and the standard requests, seen from the simulated host.
#include <gtest/gtest.h>

#include "lib/usb/usb_device.h"
#include "ports/analog/chip/usbhs.h"
#include "tests/unit/lib/usb/usb_test_fixture.h"

namespace usbtest {
namespace {

// Checks the enumeration result at two levels: the raw bytes must equal the fixture's descriptors,
// and the parsed fields must equal literal numbers written here. The second level catches a
// mistake in the descriptors themselves, which the first would accept on both sides.
TEST_F(UsbTest, EnumeratesTheCompositeDeviceAndParsesEveryDescriptor) {
    ASSERT_TRUE(host.enumerate(7)) << host.error;
    EXPECT_TRUE(tud_mounted());
    EXPECT_TRUE(tud_connected());
    EXPECT_EQ(state.mount_calls, 1);
    // The address given to enumerate must have reached the controller.
    EXPECT_EQ(usbhs_address(), 7);

    EXPECT_EQ(host.raw_device, device_descriptor);
    EXPECT_EQ(host.device.usb_version, 0x0200);
    EXPECT_EQ(host.device.max_packet0, 64);
    EXPECT_EQ(host.device.vendor_id, 0x0456);
    EXPECT_EQ(host.device.product_id, 0x003D);
    EXPECT_EQ(host.device.device_version, 0x0100);
    EXPECT_EQ(host.device.configuration_count, 1);

    EXPECT_EQ(host.raw_config, configuration_descriptor);
    // 9 bytes of configuration header, 66 for CDC, 23 for mass storage, 32 for HID and 88 for
    // MIDI. A change to any function's descriptors changes this sum.
    EXPECT_EQ(host.config.total_length, 218);
    EXPECT_EQ(host.config.interface_count, 6);
    EXPECT_EQ(host.config.value, 1);
    // Bit 7 is always set in this field and bit 5 announces remote wake-up, which the later tests
    // turn on.
    EXPECT_EQ(host.config.attributes, 0xA0);
    EXPECT_EQ(host.config.max_power, 50);

    struct Interface {
        uint8_t number, cls, subclass, protocol, endpoints, string;
    };
    // Rows follow the interface numbers: CDC control and data, mass storage, HID, then audio
    // control and MIDI streaming. Audio control has no endpoints of its own.
    const Interface interfaces[] = {{0, 0x02, 0x02, 0x00, 1, 4}, {1, 0x0A, 0x00, 0x00, 2, 5},
                                    {2, 0x08, 0x06, 0x50, 2, 6}, {3, 0x03, 0x00, 0x00, 2, 7},
                                    {4, 0x01, 0x01, 0x00, 0, 9}, {5, 0x01, 0x03, 0x00, 2, 8}};
    // Fatal on a mismatch, because the loop below indexes six entries.
    ASSERT_EQ(host.config.interfaces.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        const sim::InterfaceDescriptor &got = host.config.interfaces[i];
        SCOPED_TRACE("interface " + std::to_string(i));
        EXPECT_EQ(got.number, interfaces[i].number);
        EXPECT_EQ(got.interface_class, interfaces[i].cls);
        EXPECT_EQ(got.interface_subclass, interfaces[i].subclass);
        EXPECT_EQ(got.interface_protocol, interfaces[i].protocol);
        EXPECT_EQ(got.endpoints.size(), interfaces[i].endpoints);
        EXPECT_EQ(got.string_index, interfaces[i].string);
    }

    struct Endpoint {
        size_t interface;
        uint8_t address, type;
        uint16_t max_packet;
        uint8_t interval;
        size_t class_specific;
    };
    // Type 3 is interrupt and 2 is bulk; bulk endpoints use 512 bytes, the size high speed
    // requires. At that speed an interrupt interval of n means 2^(n-1) microframes, so 8 gives 128
    // microframes, or 16 ms.
    const Endpoint endpoints[] = {{0, 0x81, 3, 64, 16, 0}, {1, 0x03, 2, 512, 0, 0}, {1, 0x82, 2, 512, 0, 0},
                                  {2, 0x84, 2, 512, 0, 0}, {2, 0x05, 2, 512, 0, 0}, {3, 0x86, 3, 64, 8, 0},
                                  {3, 0x07, 3, 64, 8, 0},  {5, 0x09, 2, 512, 0, 1}, {5, 0x88, 2, 512, 0, 1}};
    // Counts the endpoints already compared on each interface, so rows of one interface must
    // follow descriptor order. For interface 1, 0x03 is matched with its first endpoint and 0x82
    // with its second.
    size_t seen[6] = {};
    for (const Endpoint &want : endpoints) {
        const sim::EndpointDescriptor &got = host.config.interfaces[want.interface].endpoints[seen[want.interface]++];
        SCOPED_TRACE("endpoint " + std::to_string(want.address));
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.type(), want.type);
        EXPECT_EQ(got.max_packet, want.max_packet);
        EXPECT_EQ(got.interval, want.interval);
        EXPECT_EQ(got.class_specific.size(), want.class_specific);
    }

    // CDC functional descriptors, the HID descriptor, the MIDI jacks.
    EXPECT_EQ(host.config.interfaces[0].class_specific.size(), 4u);
    // The union descriptor: its last two bytes name interface 0 as the control side and 1 as the
    // data side, the same pair that the association below groups.
    EXPECT_EQ(host.config.interfaces[0].class_specific[3], (Bytes{0x05, 0x24, 0x06, 0x00, 0x01}));
    ASSERT_EQ(host.config.associations.size(), 1u);
    EXPECT_EQ(host.config.associations[0].first_interface, 0);
    EXPECT_EQ(host.config.associations[0].interface_count, 2);
    EXPECT_TRUE(host.config.interfaces[3].has_hid);
    EXPECT_EQ(host.config.interfaces[3].hid_version, 0x0111);
    // The host uses this length to fetch the report descriptor, so it must follow the descriptor's
    // real size.
    EXPECT_EQ(host.config.interfaces[3].hid_report_length, hid_report_descriptor.size());
    EXPECT_EQ(host.config.interfaces[4].class_specific.size(), 1u);
    EXPECT_EQ(host.config.interfaces[5].class_specific.size(), 5u);

    ASSERT_EQ(host.languages, (std::vector<uint16_t>{0x0409}));
    // String index 0 is the language list, so the text strings start at 1 and sit one place lower
    // in the table.
    for (size_t index = 1; index <= strings.size(); index++) {
        EXPECT_EQ(host.read_string((uint8_t)index), strings[index - 1]) << "string " << index;
    }
}

TEST_F(UsbMountedTest, RepliesAreClampedToTheHostsLength) {
    struct Case {
        uint8_t type, index;
        uint16_t length;
        size_t expected;
    };
    // Each reply is the shorter of the requested and the real length: 255 bytes asked of the
    // 18-byte device descriptor give 18, while 100 asked of the 218-byte configuration give 100.
    // String 12 fills exactly one 64-byte packet, so without the empty packet the host could not
    // tell that the reply had ended.
    const Case cases[] = {
        {1, 0, 8, 8}, {1, 0, 255, 18}, {2, 0, 9, 9}, {2, 0, 100, 100}, {2, 0, 0xFFFF, 218},
        {3, 1, 4, 4}, {3, 12, 255, 64},  // ends in a zero-length packet: 64 of 255
    };
    for (const Case &c : cases) {
        sim::UsbResult r = host.get_descriptor(c.type, c.index, c.length, 0x0409);
        ASSERT_TRUE(r.ok()) << int(c.type) << "/" << c.length << ": " << host.error;
        EXPECT_EQ(r.data.size(), c.expected) << int(c.type) << "/" << c.length;
    }
    sim::UsbResult full = host.get_descriptor(2, 0, 100);
    // The length alone is not enough; a shortened reply must be the start of the full descriptor.
    EXPECT_EQ(full.data, Bytes(configuration_descriptor.begin(), configuration_descriptor.begin() + 100));
}

TEST_F(UsbMountedTest, AnswersTheStandardRequests) {
    sim::UsbResult qualifier = host.get_descriptor(6, 0, 10);
    ASSERT_TRUE(qualifier.ok());
    EXPECT_EQ(qualifier.data, (Bytes{0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00}));

    // In the first argument, bit 7 means device to host, and the low bits choose the recipient: 0
    // device, 1 interface, 2 endpoint.
    EXPECT_EQ(host.control(0x80, 8, 0, 0, 1).data, Bytes{1});            // GET_CONFIGURATION
    sim::UsbResult empty = host.control(0x80, 8, 0, 0, 0);             // no data stage: status is IN
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(host.control(0x80, 0, 0, 0, 2).data, (Bytes{0, 0}));       // GET_STATUS device
    EXPECT_EQ(host.control(0x81, 0, 0, 2, 2).data, (Bytes{0, 0}));       // GET_STATUS interface
    EXPECT_EQ(host.control(0x81, 10, 0, 3, 1).data, Bytes{0});           // GET_INTERFACE
    EXPECT_TRUE(host.control(0x01, 11, 0, 3, 0).ok());                   // SET_INTERFACE alt 0
    EXPECT_TRUE(host.control(0x00, 3, 1, 0, 0).ok());                    // remote wake-up on
    // Bit 1 of the device status is remote wake-up, so the first byte goes from 0 to 2 after the
    // request above.
    EXPECT_EQ(host.control(0x80, 0, 0, 0, 2).data, (Bytes{2, 0}));

    // Endpoint halt: set, seen in GET_STATUS, cleared.
    EXPECT_TRUE(host.control(0x02, 3, 0, 0x84, 0).ok());
    // Bit 0 of the endpoint status is the halt; 0x84 is the mass storage IN endpoint.
    EXPECT_EQ(host.control(0x82, 0, 0, 0x84, 2).data, (Bytes{1, 0}));
    EXPECT_TRUE(host.clear_halt(0x84));
    EXPECT_EQ(host.control(0x82, 0, 0, 0x84, 2).data, (Bytes{0, 0}));

    struct Refused {
        const char *what;
        uint8_t type, request;
        uint16_t value, index, length;
    };
    // For descriptor requests the value holds the type in its high byte and the index in its low
    // byte: 0x0201 asks for configuration index 1, one past the only one.
    const Refused refused[] = {
        {"string past the table", 0x80, 6, 0x0300 | 40, 0x0409, 255},
        {"other-speed configuration", 0x80, 6, 0x0700, 0, 9},
        {"configuration index 1 of 1", 0x80, 6, 0x0201, 0, 9},
        {"BOS", 0x80, 6, 0x0F00, 0, 5},
        {"unknown descriptor type", 0x80, 6, 0x4200, 0, 5},
        {"SET_ADDRESS while configured", 0x00, 5, 9, 0, 0},
        {"SET_CONFIGURATION 2", 0x00, 9, 2, 0, 0},
        {"SET_INTERFACE alternate 1", 0x01, 11, 1, 3, 0},
        {"GET_INTERFACE of a missing interface", 0x81, 10, 0, 9, 1},
        {"halt on a missing endpoint", 0x02, 3, 0, 0x8F, 0},
        {"test mode", 0x00, 3, 2, 0x0400, 0},
        {"vendor request", 0x40, 1, 0, 0, 0},
        {"class request to the device", 0x21, 0x20, 0, 0, 0},
        {"class request to a missing interface", 0x21, 0x20, 0, 12, 7},
    };
    for (const Refused &r : refused) {
        // Supplies the data stage for requests that send data to the device, such as the 7 bytes
        // of the last row.
        Bytes out(r.length);
        EXPECT_EQ(host.control(r.type, r.request, r.value, r.index, r.length, out).status, sim::UsbStatus::stall)
            << r.what;
        // A stall never wedges endpoint 0.
        EXPECT_EQ(host.control(0x80, 8, 0, 0, 1).data, Bytes{1}) << "after " << r.what;
    }
}

TEST_F(UsbMountedTest, BusEventsReachTheFirmware) {
    // Must come before the suspend, whose callback is expected to report that wake-up is allowed.
    EXPECT_TRUE(host.control(0x00, 3, 1, 0, 0).ok());  // remote wake-up allowed
    host.suspend();
    EXPECT_TRUE(tud_suspended());
    EXPECT_EQ(state.suspend_calls, 1);
    EXPECT_TRUE(state.suspend_remote_wakeup);
    EXPECT_TRUE(tud_remote_wakeup());
    EXPECT_TRUE(usbhs_host_take_remote_wakeup());
    host.resume();
    EXPECT_FALSE(tud_suspended());
    EXPECT_EQ(state.resume_calls, 1);
    EXPECT_FALSE(tud_remote_wakeup());  // not suspended

    // More events than the stack's queue holds, before the stack runs: the
    // controller keeps what does not fit, and nothing is lost.
    for (int i = 0; i < 20; i++) {
        // Called on the controller directly, so 40 events pile up before the pump below lets the
        // stack run.
        usbhs_host_suspend();
        usbhs_host_resume();
    }
    pump();
    // One suspend from the start of the test plus the 20 in the loop.
    EXPECT_EQ(state.suspend_calls, 21);
    EXPECT_EQ(state.resume_calls, 21);
    EXPECT_EQ(usbhs_events_dropped(), 0u);

    // Unconfigure, configure again, then reset: each unmount is reported once.
    EXPECT_TRUE(host.control(0x00, 9, 0, 0, 0).ok());
    EXPECT_FALSE(tud_mounted());
    EXPECT_EQ(state.umount_calls, 1);
    EXPECT_TRUE(host.control(0x00, 9, 1, 0, 0).ok());
    EXPECT_TRUE(tud_mounted());
    host.bus_reset();
    EXPECT_FALSE(tud_mounted());
    // The count rises only when a configured device loses its configuration: 1 for
    // SET_CONFIGURATION 0, 2 for this reset and 3 for the detach below. That is why the device is
    // configured again before each step.
    EXPECT_EQ(state.umount_calls, 2);
    // A reset ends the configuration but not the connection; only the detach below clears both.
    EXPECT_TRUE(tud_connected());

    // Detach: the device is gone and says so.
    ASSERT_TRUE(host.enumerate()) << host.error;
    usbhs_host_detach();
    pump();
    EXPECT_FALSE(tud_connected());
    EXPECT_FALSE(tud_mounted());
    EXPECT_EQ(state.umount_calls, 3);
    usbhs_host_attach();
    ASSERT_TRUE(host.enumerate()) << host.error;

    // The firmware detaching: the host no longer sees the device.
    EXPECT_TRUE(tud_disconnect());
    EXPECT_FALSE(usbhs_host_device_visible());
    EXPECT_FALSE(tud_mounted());
    EXPECT_TRUE(tud_connect());
    // No attach call is needed here, since the firmware itself dropped the connection and restored
    // it.
    EXPECT_TRUE(host.enumerate()) << host.error;
}

}  // namespace
}  // namespace usbtest

// The HID function with the real device stack and the simulated host in
// process: a boot keyboard alone on the bus beside two devices of its own
// (one with two report IDs, one without IDs), chosen before USB starts from
// records whose report descriptor is freed before the combined descriptor is
// built. Output reports by SET_REPORT and on the OUT endpoint, lengths the
// host gets wrong, GET_REPORT, reports too long for a packet, and the boot
// protocol taking effect at the next set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/usb/usb_device.h"
#include "sim/host/usb_host.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_functions.h"
#include "tests/unit/supervisor/usb_stack_fixture.h"

namespace {

using sim::Bytes;

const Bytes gamepad_descriptor = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0xC0};
const Bytes raw_descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0};

// Positions in the chosen array of SetUpTestSuite and, under the report protocol, in the published
// devices. The loops from KEYBOARD to RAW need consecutive values.
enum : size_t { KEYBOARD, GAMEPAD, RAW };

// Filled in SetUpTestSuite before usb_init, because once USB runs even a valid choice is answered
// with too_late.
usb_hid_enable_result too_many, too_long, bad_boot_device;

// The three lists run in parallel, one entry for each report ID. {4, 5}, {64, 2}, {0, 3} means
// that ID 4 has 64 input bytes and no output report, and ID 5 has 2 input and 3 output bytes. The
// descriptor is a malloc copy that the caller gives back with free_descriptor.
usb_hid_device_t device(const Bytes &descriptor, std::initializer_list<uint8_t> ids,
                        std::initializer_list<uint8_t> in_lengths, std::initializer_list<uint8_t> out_lengths) {
    usb_hid_device_t d{};
    auto *copy = static_cast<uint8_t *>(malloc(descriptor.size()));
    memcpy(copy, descriptor.data(), descriptor.size());
    d.report_descriptor = copy;
    d.report_descriptor_length = uint16_t(descriptor.size());
    d.num_report_ids = uint8_t(ids.size());
    std::copy(ids.begin(), ids.end(), d.report_ids);
    std::copy(in_lengths.begin(), in_lengths.end(), d.in_report_lengths);
    std::copy(out_lengths.begin(), out_lengths.end(), d.out_report_lengths);
    d.usage_page = 0xFF00;
    d.usage = 1;
    return d;
}

// The object's descriptor dies before USB starts, as boot.py's heap does.
void free_descriptor(usb_hid_device_t &d) {
    // Overwriting first makes a late read through a kept pointer show up as 0xEE bytes, where
    // freed memory might still hold the right descriptor.
    memset(const_cast<uint8_t *>(d.report_descriptor), 0xEE, d.report_descriptor_length);
    free(const_cast<uint8_t *>(d.report_descriptor));
}

class UsbHidTest : public ::testing::Test {
protected:
    // The stack starts once for the whole suite, since the choice of devices is frozen from then
    // on. The refused calls come first, then the valid one, then the freeing of the descriptors,
    // and only then usb_init, which must work from copies.
    static void SetUpTestSuite() {
        usb_set_defaults();
        // CDC and storage would take interface numbers ahead of HID, and a boot device has to be
        // interface 0. The tests also look for HID at interfaces[0].
        ASSERT_TRUE(common_hal_usb_cdc_enable(false, false));
        ASSERT_TRUE(common_hal_storage_usb_enable(false));
        usb_hid_device_t gamepad = device(gamepad_descriptor, {4, 5}, {64, 2}, {0, 3});
        usb_hid_device_t raw = device(raw_descriptor, {0}, {4}, {3});
        const usb_hid_device_t *chosen[] = {&usb_hid_device_keyboard, &gamepad, &raw};

        const usb_hid_device_t *nine[9];
        std::fill(std::begin(nine), std::end(nine), &usb_hid_device_keyboard);
        too_many = common_hal_usb_hid_enable(nine, 9, 0);
        // Shares the 8-byte descriptor of raw but claims 65535 bytes, so it has to be refused
        // before it is copied. With the keyboard's 67 bytes the sum is 65602, more than 16 bits
        // can hold. The shared block is freed once, through raw.
        usb_hid_device_t huge = raw;
        huge.report_descriptor_length = 0xFFFF;
        const usb_hid_device_t *with_huge[] = {&usb_hid_device_keyboard, &huge};
        too_long = common_hal_usb_hid_enable(with_huge, 2, 0);
        bad_boot_device = common_hal_usb_hid_enable(chosen, 3, 3);

        ASSERT_EQ(common_hal_usb_hid_enable(chosen, 3, 1), usb_hid_enable_result::ok);
        free_descriptor(gamepad);
        free_descriptor(raw);
        usb_init();
        ASSERT_TRUE(usb_started());
        usb_hid_setup_devices();
    }
    void SetUp() override {
        ASSERT_TRUE(host.enumerate()) << host.error;
        ASSERT_TRUE(host.start_functions()) << host.error;
        // Nothing left over from the test before.
        for (size_t d = KEYBOARD; d <= RAW; ++d) {
            // Needs all three devices published, so a test that switches to the boot protocol must
            // switch back before it ends.
            for (size_t i = 0; i < 2; ++i) take_output(d, i);
        }
    }
    void TearDown() override { host.bus_reset(); }

    usb_hid_device_t &active(size_t index) {
        size_t count;
        usb_hid_device_t *devices = usb_hid_published_devices(&count);
        EXPECT_LT(index, count);
        return devices[index];
    }
    // What get_last_received_report gives: the report once, then nothing.
    std::optional<Bytes> take_output(size_t device_index, size_t id_index) {
        usb_hid_device_t &d = active(device_index);
        if (!d.out_report_buffers_updated[id_index]) return std::nullopt;
        d.out_report_buffers_updated[id_index] = 0;
        return Bytes(d.out_report_buffers[id_index], d.out_report_buffers[id_index] + d.out_report_lengths[id_index]);
    }
    uint8_t out_endpoint() { return host.config.interfaces[0].endpoints[1].address; }

    sim::UsbHost host{usb_fake_pump};
};

TEST_F(UsbHidTest, ChoicesAreCheckedAndFrozenOnceUsbHasStarted) {
    EXPECT_EQ(too_many, usb_hid_enable_result::invalid);
    EXPECT_EQ(too_long, usb_hid_enable_result::invalid);
    EXPECT_EQ(bad_boot_device, usb_hid_enable_result::invalid);
    const usb_hid_device_t *keyboard[] = {&usb_hid_device_keyboard};
    EXPECT_EQ(common_hal_usb_hid_enable(keyboard, 1, 0), usb_hid_enable_result::too_late);
}

TEST_F(UsbHidTest, TheHostReadsTheChosenDescriptorsCopiedBeforeTheirObjectsWent) {
    const sim::InterfaceDescriptor &hid = host.config.interfaces[0];
    EXPECT_EQ(hid.interface_class, 3);
    EXPECT_EQ(hid.interface_subclass, 1);
    EXPECT_EQ(hid.interface_protocol, 1);
    const uint8_t *keyboard = usb_hid_device_keyboard.report_descriptor;
    // The expected order is that of the chosen array: 67 bytes of the keyboard, then 7, then 8, 82
    // in all. Bytes of 0xEE in their place would mean that the freed originals had been read.
    Bytes expected(keyboard, keyboard + usb_hid_device_keyboard.report_descriptor_length);
    expected.insert(expected.end(), gamepad_descriptor.begin(), gamepad_descriptor.end());
    expected.insert(expected.end(), raw_descriptor.begin(), raw_descriptor.end());
    EXPECT_EQ(hid.hid_report_length, expected.size());
    EXPECT_EQ(host.hid_report_descriptor, expected);
}

TEST_F(UsbHidTest, OutputReportsReachTheDeviceOwningTheirIdWhenTheLengthFits) {
    struct case_t {
        const char *what;
        bool control;  // SET_REPORT, else the interrupt OUT endpoint
        uint8_t report_id;
        Bytes data;
        std::optional<size_t> device, id_index;
        Bytes expected;
    };
    // A length fits if it equals the device's output length, or is one more with the ID in front.
    // For ID 5 that is 3 or 4 bytes, so {5, 0xAA, 0xBB, 0xCC} arrives without its first byte and
    // {0xAA, 0xBB} is dropped. On the OUT endpoint {7, 8, 9} goes whole to RAW: the 7 is data
    // there, not an ID.
    const case_t cases[] = {
        {"SET_REPORT with the ID byte", true, 1, {1, 0x02}, KEYBOARD, 0, {0x02}},
        {"SET_REPORT without it", true, 1, {0x03}, KEYBOARD, 0, {0x03}},
        {"OUT endpoint, ID in the first byte", false, 0, {1, 0x04}, KEYBOARD, 0, {0x04}},
        {"OUT endpoint, the report of the device without IDs", false, 0, {7, 8, 9}, RAW, 0, {7, 8, 9}},
        {"second ID of a device", true, 5, {5, 0xAA, 0xBB, 0xCC}, GAMEPAD, 1, {0xAA, 0xBB, 0xCC}},
        {"too short for the ID", true, 5, {0xAA, 0xBB}, {}, {}, {}},
        {"too long", true, 1, {1, 2, 3}, {}, {}, {}},
        {"an ID nobody owns", true, 9, {9, 1}, {}, {}, {}},
        {"an ID without output reports", true, 4, {4, 1}, {}, {}, {}},
        {"an empty packet: no ID to read", false, 0, {}, {}, {}, {}},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.control) {
            // The transfer succeeds even when the report is dropped, so the outcome has to be read
            // from the device buffers. All of them are looked at, to catch a report delivered to
            // the wrong device or ID.
            ASSERT_TRUE(host.hid_set_report(2, c.report_id, c.data));
        } else {
            ASSERT_TRUE(host.try_out(out_endpoint(), c.data).ok());
            usb_fake_pump();
        }
        for (size_t d = KEYBOARD; d <= RAW; ++d) {
            for (size_t i = 0; i < 2; ++i) {
                std::optional<Bytes> got = take_output(d, i);
                if (c.device == d && c.id_index == i) {
                    EXPECT_EQ(got, c.expected);
                } else {
                    EXPECT_EQ(got, std::nullopt) << d << " " << i;
                }
            }
        }
    }
}

TEST_F(UsbHidTest, GetReportAnswersWithTheLastInputReportSent) {
    EXPECT_EQ(host.hid_get_report(1, 1, 9).data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));  // the ID and zeros
    const Bytes keys = {0, 0, 0x0B, 0, 0, 0, 0, 0};
    // The caller passes 8 bytes without the ID; ID 1 is put in front on the way, so the host reads
    // 9. Asking for 64 bytes later returns these 9, and asking for 4 returns the ID and three
    // bytes.
    ASSERT_TRUE(usb_hid_send_report(&active(KEYBOARD), 0, keys.data(), keys.size()));
    Bytes with_id = {1};
    with_id.insert(with_id.end(), keys.begin(), keys.end());
    EXPECT_EQ(host.hid_read_input().data, with_id);
    EXPECT_EQ(host.hid_get_report(1, 1, 64).data, with_id);
    EXPECT_EQ(host.hid_get_report(1, 1, 4).data, Bytes(with_id.begin(), with_id.begin() + 4));
    EXPECT_EQ(host.hid_get_report(3, 1, 9).data, with_id);  // feature reports read the same buffer
    EXPECT_EQ(host.hid_get_report(2, 1, 2).status, sim::UsbStatus::stall);  // not an output report
    EXPECT_EQ(host.hid_get_report(1, 9, 8).status, sim::UsbStatus::stall);  // nobody's ID
}

TEST_F(UsbHidTest, AReportLongerThanOnePacketIsRefused) {
    Bytes big(64, 0x55);
    // 64 bytes is exactly the input length declared for ID 4, so it is the added ID byte that
    // makes the report too long. The timeout then shows that nothing was sent.
    EXPECT_FALSE(usb_hid_send_report(&active(GAMEPAD), 0, big.data(), big.size()));  // 65 with its ID
    EXPECT_EQ(host.hid_read_input().status, sim::UsbStatus::timeout);
    ASSERT_TRUE(usb_hid_send_report(&active(GAMEPAD), 1, big.data(), 2));
    EXPECT_EQ(host.hid_read_input().data, (Bytes{5, 0x55, 0x55}));
}

TEST_F(UsbHidTest, TheBootProtocolTakesEffectAtTheNextSetUp) {
    // The enable call chose boot device 1, but the getter gives 0 until the host selects the boot
    // protocol.
    EXPECT_EQ(common_hal_usb_hid_get_boot_device(), 0);
    ASSERT_TRUE(host.hid_set_protocol(0));
    EXPECT_EQ(common_hal_usb_hid_get_boot_device(), 1);
    size_t count;
    usb_hid_published_devices(&count);
    EXPECT_EQ(count, 3u);

    // Until this call the three devices stay published. Afterwards there is one, without an ID, so
    // the pointer and count are fetched again and the host reads 8 bytes of input, not 9.
    usb_hid_setup_devices();
    usb_hid_device_t *devices = usb_hid_published_devices(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(devices[0].report_ids[0], 0);
    EXPECT_EQ(devices[0].in_report_lengths[0], 8);
    // A boot keyboard's LED report is one byte without an ID.
    ASSERT_TRUE(host.try_out(out_endpoint(), {0x02}).ok());
    usb_fake_pump();
    EXPECT_EQ(take_output(0, 0), Bytes{0x02});
    const Bytes keys = {2, 0, 0x0B, 0, 0, 0, 0, 0};
    ASSERT_TRUE(usb_hid_send_report(&devices[0], 0, keys.data(), keys.size()));
    EXPECT_EQ(host.hid_read_input().data, keys);

    // Undoes the switch: the published devices belong to the whole suite, and SetUp of a test that
    // runs after this one reads all three.
    ASSERT_TRUE(host.hid_set_protocol(1));
    EXPECT_EQ(common_hal_usb_hid_get_boot_device(), 0);
    usb_hid_setup_devices();
    usb_hid_published_devices(&count);
    EXPECT_EQ(count, 3u);
}

}  // namespace

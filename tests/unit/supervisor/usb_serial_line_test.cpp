// USB bring-up and the console's serial-line events, with the real device
// stack on the simulated controller and the simulated host in-process: the
// host enumerates what usb_init built, the console carries bytes both ways,
// and Ctrl-C, break and the 1200-baud close reach the firmware's hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/host/usb_host.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/usb/usb_console.h"
#include "tests/unit/supervisor/usb_stack_fixture.h"

namespace {

// Every test starts with the device enumerated and its serial line open, plays the host through
// `host`, and checks the console functions or the counters behind the fake hooks. The stack is
// brought up once for the suite, and the bus reset after each test lets the next enumerate again.
// These references alias the fixture's globals, so writing interrupt_char here changes what the
// firmware's hook answers.
int &interrupt_char = usb_fake_interrupt_char;
int &keyboard_interrupts = usb_fake_keyboard_interrupts;
int &forced_status_updates = usb_fake_forced_status_updates;

class UsbSerialLineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        usb_set_defaults();
        usb_init();
        ASSERT_TRUE(usb_started());
    }
    void SetUp() override {
        ASSERT_TRUE(host.enumerate()) << host.error;
        ASSERT_TRUE(host.cdc_open(0));
        // No received byte equals -1, so byte 3 is plain data until a test sets it as the
        // interrupt character. The status-update counter is not cleared here, so tests must
        // compare it with an earlier reading.
        interrupt_char = -1;
        keyboard_interrupts = 0;
    }
    void TearDown() override { host.bus_reset(); }
    std::string console_input() {
        std::string text;
        // A negative result means nothing is waiting, so the loop drains the input and returns an
        // empty string when there is none.
        for (int byte; (byte = usb_cdc_console_read()) >= 0;) {
            text += char(byte);
        }
        return text;
    }
    sim::UsbHost host{usb_fake_pump};
};

TEST_F(UsbSerialLineTest, TheConsoleCarriesBytesBothWaysOnceTheHostOpensIt) {
    EXPECT_TRUE(usb_connected());
    EXPECT_TRUE(usb_cdc_console_connected());
    EXPECT_EQ(host.cdc_write(0, {'h', 'i'}), 2u);
    EXPECT_EQ(usb_cdc_console_available(), 2u);
    EXPECT_EQ(console_input(), "hi");
    EXPECT_EQ(usb_cdc_console_write("ok\r\n", 4), 4u);
    usb_background();  // flushes the console
    sim::Bytes out = host.cdc_read(0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "ok\r\n");
    ASSERT_TRUE(host.cdc_set_control_line_state(0, false, false));
    EXPECT_FALSE(usb_cdc_console_connected());
}

TEST_F(UsbSerialLineTest, TheWriteRoomIsWhatTheTransmitFifoCanStillTake) {
    // (Console polling reports sys.stdout writable only while there is room.)
    EXPECT_EQ(usb_cdc_console_write_room(), 1024u);
    std::string text(4096, 'x');
    size_t sent = 0;
    // Nobody reads: the FIFO (and the packet on its way) fill up.
    for (uint32_t taken; (taken = usb_cdc_console_write(text.data(), 300)) > 0; sent += taken) {
        ASSERT_LT(sent, text.size());
    }
    EXPECT_EQ(usb_cdc_console_write_room(), 0u);
    for (size_t received = 0; received < sent;) {
        // Each round hands more of the FIFO to the endpoint before the host reads. An empty read
        // fails the test, which keeps the loop from spinning forever.
        usb_background();
        sim::Bytes out = host.cdc_read(0);
        ASSERT_FALSE(out.empty()) << received << " of " << sent;
        received += out.size();
    }
    EXPECT_EQ(usb_cdc_console_write_room(), 1024u);
}

TEST_F(UsbSerialLineTest, CtrlCInterruptsAndDropsTheTypedInputOnlyWhileItIsTheInterruptCharacter) {
    host.cdc_write(0, {'a', 3, 'b'});
    EXPECT_EQ(keyboard_interrupts, 0);
    // The literal is split because "\x03b" would be read as the single hex escape 0x3b.
    EXPECT_EQ(console_input(), std::string("a\x03" "b"));

    interrupt_char = 3;
    host.cdc_write(0, {'x', 'y'});
    // The "xy" already waiting, the "a" before the 3 and the "b" after it must all vanish, with
    // one interrupt for the single 3.
    host.cdc_write(0, {'a', 3, 'b'});
    EXPECT_EQ(keyboard_interrupts, 1);
    EXPECT_EQ(console_input(), "");
}

TEST_F(UsbSerialLineTest, BreakInterruptsOnlyWithAnInterruptCharacterAndADuration) {
    struct case_t {
        int interrupt_char;
        uint16_t duration;
        int interrupts;
    };
    for (const case_t &c : {case_t{-1, 100, 0}, case_t{3, 0, 0}, case_t{3, 100, 1}}) {
        interrupt_char = c.interrupt_char;
        keyboard_interrupts = 0;
        ASSERT_TRUE(host.cdc_send_break(0, c.duration));
        EXPECT_EQ(keyboard_interrupts, c.interrupts) << c.interrupt_char << " " << c.duration;
    }
}

TEST_F(UsbSerialLineTest, OpeningRefreshesTheStatusBarAndClosingAt1200BaudResets) {
    // Read after SetUp, whose own opening of the line may already have counted.
    int before = forced_status_updates;
    ASSERT_TRUE(host.cdc_set_control_line_state(0, true, true));
    EXPECT_EQ(forced_status_updates, before + 1);
    ASSERT_TRUE(host.cdc_set_control_line_state(0, false, false));  // 115200: only closed

    ASSERT_TRUE(host.cdc_set_line_coding(0, 1200, 0, 0, 8));
    ASSERT_TRUE(host.cdc_set_control_line_state(0, true, true));
    // The fake reset_to_bootloader throws, so the exception unwinds through the device stack into
    // this host call, standing in for a reset that does not return.
    EXPECT_THROW(host.cdc_set_control_line_state(0, false, false), bootloader_reset);
}

}  // namespace

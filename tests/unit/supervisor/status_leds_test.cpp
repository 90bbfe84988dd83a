// Status LED colour handling over a recording stand-in for the port's LED.
#include "supervisor/shared/status_leds.h"

#include <gtest/gtest.h>

#include <vector>

#include "supervisor/port.h"

namespace {
std::vector<uint32_t> shown;
int claimed = 0;
}  // namespace

void port_status_led_init() { ++claimed; }
void port_status_led_deinit() { --claimed; }
void port_status_led_show(uint32_t rgb) { shown.push_back(rgb); }

namespace {

class StatusLed : public ::testing::Test {
protected:
    void SetUp() override {
        shown.clear();
        set_status_brightness(255);
    }
};

// The remembered colour starts out of range, so the very first colour is shown
// even when it is black; this must be the first test of the binary to see it.
TEST_F(StatusLed, FirstColourIsAlwaysAppliedAndRepeatsAreIgnored) {
    status_led_init();
    new_status_color(BLACK);
    new_status_color(BLACK);
    new_status_color(GREEN);
    new_status_color(GREEN);
    status_led_deinit();
    EXPECT_EQ(shown, (std::vector<uint32_t>{BLACK, GREEN}));
    EXPECT_EQ(claimed, 0);
}

TEST_F(StatusLed, InitShowsTheRememberedColourAgain) {
    status_led_init();
    new_status_color(RED);
    status_led_deinit();
    new_status_color(YELLOW);  // remembered while released, shown at the next init
    shown.clear();
    status_led_init();
    EXPECT_EQ(shown, (std::vector<uint32_t>{YELLOW}));
    status_led_deinit();
}

TEST_F(StatusLed, BrightnessScalesEachChannel) {
    struct Case {
        uint32_t colour;
        uint8_t brightness;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x000001, 255, 0x000001},  // lit at full brightness
        {0x000001, 100, 0x000000},  // scales to 0: the LED stays off
        {0x303030, 128, 0x181818},
        {0xFFFFFF, 1, 0x010101},
        {0xFF8000, 0, 0x000000},
    };
    status_led_init();
    for (const Case &c : cases) {
        new_status_color(BLACK);
        set_status_brightness(c.brightness);
        shown.clear();
        new_status_color(c.colour);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.back(), c.expected) << std::hex << c.colour << " at " << int(c.brightness);
    }
    status_led_deinit();
}

}  // namespace

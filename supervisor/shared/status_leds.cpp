// Remembers the unscaled colour (out of range until the first one, so that it
// is always applied) and shows the scaled one through the port's LED.
#include "supervisor/shared/status_leds.h"

#include "supervisor/port.h"

namespace {
constexpr uint32_t UNSET = 0x1000000;
uint32_t current_color = UNSET;
uint8_t brightness = 255;
bool initialising = false;
bool active = false;

uint32_t scaled(uint32_t rgb) {
    uint32_t r = ((rgb >> 16) & 0xFF) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * brightness / 255;
    uint32_t b = (rgb & 0xFF) * brightness / 255;
    return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
}  // namespace

void status_led_init() {
    if (initialising) {
        return;
    }
    initialising = true;
    port_status_led_init();
    active = true;
    if (current_color != UNSET) {
        port_status_led_show(scaled(current_color));
    }
    initialising = false;
}

void status_led_deinit() {
    port_status_led_deinit();
    active = false;
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_color) {
        return;
    }
    current_color = rgb;
    if (active) {
        port_status_led_show(scaled(rgb));
    }
}

void set_status_brightness(uint8_t level) {
    brightness = level;
    if (active && current_color != UNSET) {
        port_status_led_show(scaled(current_color));
    }
}

uint8_t get_status_brightness() { return brightness; }

void init_rxtx_leds() {}
void toggle_rx_led() {}
void toggle_tx_led() {}

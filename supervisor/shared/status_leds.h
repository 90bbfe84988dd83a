// The status LED: colours the supervisor shows, scaled by a brightness.
#pragma once

#include <cstdint>

constexpr uint32_t INTENSITY = 0x30;
constexpr uint32_t COLOR(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
constexpr uint32_t BLACK = COLOR(0, 0, 0);
constexpr uint32_t GREEN = COLOR(0, INTENSITY, 0);
constexpr uint32_t RED = COLOR(INTENSITY, 0, 0);
constexpr uint32_t YELLOW = COLOR(INTENSITY, INTENSITY, 0);
constexpr uint32_t WHITE = COLOR(INTENSITY, INTENSITY, INTENSITY);
static_assert(GREEN == 0x003000 && RED == 0x300000 && YELLOW == 0x303000 && WHITE == 0x303030);

// Claims the LED pin and shows the remembered colour again; a call made while
// one is in progress returns at once.
void status_led_init();
void status_led_deinit();
// 0xRRGGBB; a colour equal to the remembered one is ignored.
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();

// Receive and transmit activity LEDs: not present on this board.
void init_rxtx_leds();
void toggle_rx_led();
void toggle_tx_led();

// The console serial layer: every console byte in or out passes here and is
// fanned out to the console channels (the USB serial console, the board hooks,
// the port hooks).
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
// One byte, or 0xFF when none is waiting.
char serial_read();
// Returns `length`: bytes no channel takes are dropped.
uint32_t serial_write_substring(const char *text, uint32_t length);
// True when a write would not wait: the USB console's FIFO has room, or the
// bytes are dropped (console writes disabled, the console not enabled or
// nobody connected to it).
bool serial_writable();
void serial_write(const char *text);
// Both return the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Hook sets of the board and the port.
void board_serial_early_init();
void board_serial_init();
bool board_serial_connected();
char board_serial_read();
uint32_t board_serial_bytes_available();
void board_serial_write_substring(const char *text, uint32_t length);
void port_serial_early_init();
void port_serial_init();
bool port_serial_connected();
char port_serial_read();
uint32_t port_serial_bytes_available();
void port_serial_write_substring(const char *text, uint32_t length);

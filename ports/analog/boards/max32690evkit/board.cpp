// Board hooks of the EvKit: it needs no set-up of its own, and its board-level
// serial hooks carry nothing (the console is the USB serial function).
#include "ports/analog/boards/max32690evkit/board.h"

#include "supervisor/board.h"
#include "supervisor/shared/serial.h"

void board_init() {}
void reset_board() {}

void board_serial_early_init() {}
void board_serial_init() {}
bool board_serial_connected() { return false; }
char board_serial_read() { return -1; }
uint32_t board_serial_bytes_available() { return 0; }
void board_serial_write_substring(const char *, uint32_t) {}

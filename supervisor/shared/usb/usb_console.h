// The console's USB serial channel (CDC instance 0) as the console serial
// layer uses it, and the two interpreter services its receive path needs.
#pragma once

#include <cstdint>

bool usb_cdc_console_connected();  // the host has opened the port (DTR)
uint32_t usb_cdc_console_available();
int usb_cdc_console_read();  // -1 when nothing is waiting
// Offers `length` bytes to the transmit FIFO; returns how many it took.
uint32_t usb_cdc_console_write(const char *text, uint32_t length);
// Free bytes in the transmit FIFO (0 while the console is not running).
uint32_t usb_cdc_console_write_room();

// The byte that interrupts a running program (-1: none), and scheduling that
// interrupt; they reach the interpreter's pending-exception word.
int usb_console_interrupt_char();
void usb_console_schedule_keyboard_interrupt();

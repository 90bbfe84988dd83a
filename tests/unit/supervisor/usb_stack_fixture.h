// What the board gives the USB layers in the tests that run the real device
// stack on the simulated controller, with the simulated host in process: the
// port heap (malloc), the unique ID, safe mode (abort), the background
// callback queue (the one callback the USB interrupt queues), the console's
// hooks and the bus-side pump that a host calls between transactions.
#pragma once

#include "sim/host/usb_host.h"

struct bootloader_reset {};  // thrown by reset_to_bootloader

extern int usb_fake_interrupt_char;      // what kr_interrupt_char answers
extern int usb_fake_keyboard_interrupts;  // kr_schedule_keyboard_interrupt calls
extern int usb_fake_forced_status_updates;

// What the board does between two bus transactions: take the interrupt, then
// run the background callback it queued.
void usb_fake_pump();

// The console's interrupt character: the byte that raises KeyboardInterrupt
// in running code. It is armed only around user code (-1 = none). The USB
// receive path compares arriving bytes with it and, on a match, discards the
// buffered input and schedules the interrupt.
#pragma once

extern volatile int gk_interrupt_char;

void gk_hal_set_interrupt_char(int c);
// Whether an exception waits to be raised at the next service point.
bool gk_hal_is_interrupted();

// The firmware's side: the armed character and the two scheduling requests
// (both safe from interrupt context).
int kr_interrupt_char();
void kr_schedule_keyboard_interrupt();
void kr_schedule_reload_exception();

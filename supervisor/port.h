// The port layer: everything the portable firmware asks of one microcontroller.
//
// Only these operations (and the hardware modules) touch the chip. The MAX32690
// implementation lives in ports/analog/supervisor/; the simulated board provides
// the same operations on the host, backed by the chip model in ports/analog/chip/.
// Ticks are 1/1024 s; sub-ticks are 1/32 of a tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/safe_mode.h"

// Bring up clocks, tick source, GPIO, RTC and random source; returns
// SAFE_MODE_NONE or the reason the board must come up in safe mode.
safe_mode_t port_init();
// Release port-level hardware between runs.
void reset_port();
// Both reset the processor; neither returns.
[[noreturn]] void reset_cpu();
[[noreturn]] void reset_to_bootloader();
// Stops the processor for good (interrupts off, an endless loop on the board);
// only a reset or a power cycle starts it again.
[[noreturn]] void port_halt();

// Bounds of the outer heap region and of the machine stack (grows down).
uint32_t *port_heap_get_bottom();
uint32_t *port_heap_get_top();
uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();

// The outer heap (a TLSF pool over the whole port-heap region). Everything that
// must outlive an interpreter instance lives here, and so do the interpreter heap
// areas and the Python stack. `dma_capable` is ignored on this board.
void port_heap_init();
[[nodiscard]] void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The largest request size that is guaranteed to succeed right now.
size_t port_heap_get_largest_free_size();

// One word that survives a reset (not a power cycle).
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word();

// Monotonic 1/1024 s counter since the RTC started; `subticks` (may be null)
// receives the 1/32768 s remainder.
uint64_t port_get_raw_ticks(uint8_t *subticks);
void port_enable_tick();
void port_disable_tick();
// Arrange a wake-up interrupt after `ticks`, then wait for any interrupt unless
// background work is pending.
void port_interrupt_after_ticks(uint32_t ticks);
void port_idle_until_interrupt();

bool port_boot_button_pressed();
void port_gc_collect();
void port_boot_info();
// The port's part of every background-callback run. Empty on the board; on the
// simulated board it is where pending interrupts are delivered.
void port_background_task();

// The status LED (one single-colour LED on this board): claim its pin, show a
// colour (the LED is lit when the colour is non-zero), release the pin.
void port_status_led_init();
void port_status_led_show(uint32_t rgb);
void port_status_led_deinit();

// True while the processor is executing an exception handler.
bool cpu_interrupt_active();

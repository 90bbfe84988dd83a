// The console bridge: the board's serial console as the person or test at the
// other end sees it.
//
// The endpoint is the terminal of the simulated computer: the USB bridge
// (sim/usb_bridge.h) writes what arrives on the board's serial port to it and
// carries its input to the board. Nothing is lost either way, as on a USB
// serial link, where a computer that stops reading makes the device's FIFO
// fill and the board wait: output the endpoint cannot take yet (a
// pseudo-terminal whose reader lags) stays with the bridge, which reads no more
// from the board until it is gone. Input bytes are queued in a receive queue
// and raise the console interrupt line so an idle firmware wakes and the bridge
// takes them; the terminal's reader waits while the queue holds 1 MiB.
// Endpoints:
//   stdio  the simulator's own stdin/stdout; a terminal is put in raw mode and
//          restored on exit. Ctrl-] is the simulator's escape key: Ctrl-] q
//          leaves, Ctrl-] r presses reset, Ctrl-] p power-cycles the board,
//          Ctrl-] s saves the drive (read over USB) to drive-copy.img,
//          Ctrl-] 1-9 presses or releases the n-th button or switch of the
//          parts list (1 is the EvKit's PB0), Ctrl-] Ctrl-] sends one Ctrl-]
//          to the board.
//   pty    a pseudo-terminal whose name is printed on stderr at power-on, for
//          picocom, screen or tio; leave with Ctrl-C in the simulator's own
//          terminal (or any terminating signal).
// In virtual time the input comes only from the timeline (sim/timeline.h).
//
// Whether a terminal has the console open is what the simulated computer
// tells the board (DTR): stdio is always open; a pseudo-terminal is open
// while a terminal program holds its other end (watched in real time; in
// virtual time it counts as open). The timeline's host-console-close and
// host-console-open (sim/usb_bridge.h) close and open it too.
#pragma once

#include <cstddef>
#include <cstdint>

enum class sim_console_kind : uint8_t { stdio, pty };

// Sets the endpoint up (or takes it over from the image before a reset). A
// terminal is put in raw mode only when its input goes to the board
// (`read_input`); otherwise Ctrl-C keeps its usual meaning.
void sim_console_start(sim_console_kind kind, bool read_input);
// The calling thread reads the endpoint's input until it ends. Real time only.
void sim_console_read_input();

size_t sim_console_rx_available();
int sim_console_rx_read();  // -1 when empty
void sim_console_rx_push(const uint8_t *bytes, size_t length);
// Writes what the endpoint takes now and returns how many bytes that was (0
// while a pseudo-terminal's buffer is full: offer the rest again later).
// Bytes that nobody can receive count as taken.
size_t sim_console_write(const char *text, size_t length);
// Output written but not yet read by the terminal is dropped (the terminal
// program left).
void sim_console_discard_output();
// "[sim] <text>" for the person at the simulator's terminal, and then the
// board's current line again (the prompt and what was typed after it), so
// the line being edited is whole.
void sim_console_message(const char *text);
// True when the simulator's terminal shows the console and its cursor is not
// at the start of a line. Any thread, and signal handlers.
bool sim_console_mid_line();

// Who carries the input to the board (the USB host) is told on the firmware
// thread that input arrived: the console interrupt line's handler calls
// sim_console_input_interrupt, which calls the listener.
void sim_console_set_input_listener(void (*listener)());
void sim_console_input_interrupt();

// Any thread. The listener runs on the thread that made the change.
bool sim_console_terminal_open();
void sim_console_set_terminal_open(bool open);
void sim_console_set_terminal_listener(void (*listener)());

// Values carried across a reset (environment strings, written into `out`).
void sim_console_carry(char *out, size_t size);
void sim_console_restore();

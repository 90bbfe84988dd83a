// The console bridge: the board's serial console as the person or test at the
// other end sees it.
//
// The endpoint is the terminal of the simulated computer: the USB bridge
// (sim/usb_bridge.h) writes what arrives on the board's serial port to it and
// carries its input to the board. Output bytes go straight to the chosen
// endpoint. Input bytes are queued in a receive FIFO (4 KiB; bytes beyond that
// are dropped) and raise the console interrupt line so an idle firmware wakes
// and the bridge takes them.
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
void sim_console_write(const char *text, size_t length);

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

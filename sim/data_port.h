// The program on the simulated computer at the other end of the board's
// second serial channel (usb_cdc.data), as the USB bridge (sim/usb_bridge.h)
// reaches it: bytes from the board go to the endpoint, bytes from the
// endpoint go to the board, and the endpoint says whether a program holds
// the port open (the computer then raises DTR on it).
//
// Endpoints:
//   none   no program opens the port (the default): the board's writes wait
//          for their timeout and usb_cdc.data.connected stays False
//   pty    a pseudo-terminal, its name printed on stderr at power-on, for
//          miniterm, picocom or a pyserial script on this computer; the port
//          is open while a program holds the other end (real time)
//   file   every byte the board sends is appended to a file; the timeline's
//          `host-data "text"` events are what the program sends; the port is
//          open from the start (for tests in virtual time)
// The endpoint survives resets, as the cable and the computer's program do.
#pragma once

#include <cstddef>
#include <cstdint>

enum class sim_data_kind : uint8_t { none, pty, file };

// Sets the endpoint up (or takes it over from the image before a reset);
// `path` names the file of the file endpoint. Registers host-data.
void sim_data_port_start(sim_data_kind kind, const char *path);
// The calling thread watches a pseudo-terminal until the simulator ends.
void sim_data_port_watch();
// Values carried across a reset (an environment string into `out`).
void sim_data_port_carry(char *out, size_t size);

bool sim_data_port_present();  // any endpoint but none
bool sim_data_port_open();     // a program holds the port
int sim_data_port_rx_read();   // -1 when nothing is waiting
// What the endpoint takes now (less than `length` while a pseudo-terminal's
// reader lags: offer the rest again later, see sim_write_some).
size_t sim_data_port_write(const uint8_t *bytes, size_t length);
// Called (on any thread) when input arrives or the port opens or closes.
void sim_data_port_set_listener(void (*listener)());

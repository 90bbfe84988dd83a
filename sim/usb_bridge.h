// The computer at the other end of the board's USB cable, inside the
// simulator: it enumerates the board, opens the console's serial port as a
// terminal program would, and carries the console between that port and the
// simulator's console endpoint (the terminal or a pseudo-terminal).
//
// The host (sim/host/) is written as straight-line code that calls a pump after
// every bus transaction. Here it runs on a thread of its own in strict
// alternation with the firmware's thread: it only runs while the firmware's
// thread waits for it, inside a simulator timer or the controller model's
// activity hook, and it touches nothing but the controller model's bus side and
// the console endpoint. Its pump hands control back and asks to be resumed
// when the device next arms an endpoint or changes its pull-up (the model's
// activity hook), or after one short bus interval, whichever comes first. With
// nothing to do (no device, no input, every endpoint idle) it sets no timer at
// all, so a virtual-time run that has nothing left to happen still ends.
#pragma once

// Called once per image, before the firmware starts. `pcap_path` (may be null)
// records every transfer of the host in a usbmon capture, from power-on until
// the board's first reset.
void sim_usb_bridge_start(const char *pcap_path);

// True once the host has enumerated the board and opened its console (or
// given up on it) since the board attached. The board's port waits for it
// right after starting USB: a real computer takes longer than the board needs
// to print its first line, the simulated one is treated as already waiting
// with its terminal open.
bool sim_usb_bridge_settled();

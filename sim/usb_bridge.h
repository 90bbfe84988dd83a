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

// The drive as the computer's user reaches it: the computer reads the whole
// disk over mass storage, changes its copy with mtools (its FAT driver), and
// writes back the blocks that changed, so host writes, auto-reload and write
// arbitration happen as with a real computer. Timeline events:
//   host-copy "<local file>" "<path on the drive>"   copy a file onto the drive
//   host-save-drive "<local image>"                  read the disk into a file
//   host-touch-1200                                  open the console at 1200 baud
//                                                    and close it (the restart
//                                                    into the bootloader)
//   host-eject                                       eject the drive (it stays
//                                                    away until USB restarts)
//   host-console-close, host-console-open            the terminal program closes
//                                                    or opens the console's port
//                                                    (DTR drops or rises)
// (the image holds block 0, the partition table; the volume starts at 512).
// With a drive folder, in real time, the folder's contents are copied onto the
// drive at start and whenever something in it changes (checked every second).
void sim_usb_bridge_register_events();
void sim_usb_bridge_set_drive_folder(const char *folder);
// Any thread (the terminal's Ctrl-] s): read the disk into `path` soon.
void sim_usb_bridge_save_drive_later(const char *path);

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

// For the computer's other drivers (sim/usb_functions.h), which run on the
// host thread inside the bridge's turns.
// Firmware thread: give the host a turn now (after queueing it work).
void sim_usb_bridge_wake_host();
// Host thread: hand the turn back to the firmware until the device next
// does something, or for one bus interval at most with `soon`.
void sim_usb_bridge_host_wait(bool soon);

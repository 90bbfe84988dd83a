// The board's flash image in the simulator.
#pragma once

// Maps the flash image file (created erased when missing) and registers the
// flash timeline events; ends the simulator when the file cannot be used.
// Called on every start of the process image, before the timeline loads, so
// the same file carries the flash across resets and power cycles.
//   flash-fail erase|write [N]   the Nth next page erase or program fails
//   power-cut BYTES              power goes once BYTES more flash bytes have
//                                been erased or programmed (the image keeps
//                                exactly what reached it), then comes back
void sim_flash_attach(const char *path);

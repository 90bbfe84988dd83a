// The firmware's identification: its version (shown in the terminal title)
// and the line that names maker, product, version, build date, board and chip,
// the same in the prompt's banner and in /boot_out.txt:
//   Tillwick Korvane 0.1.0 on 2025-01-31; MAX32690 EvKit with max32690
// (help() greets with the same maker and product.) Version and build date are
// build settings.
#pragma once

extern const char kr_firmware_version[];

// Writes the line, without a line end, in pieces through `write`.
void kr_write_identification(void (*write)(const char *text));

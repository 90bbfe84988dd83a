// The supervisor module's portable side: the next-code request and the USB
// identification, both kept in the outer heap so they outlive the run that
// sets them.
#pragma once

#include <cstddef>
#include <cstdint>

// Replaces the next-code request. `filename` (may be empty) and
// `working_directory` (null when not given) are NUL-free texts of the given
// lengths. A non-empty file name must name a regular file, relative to the
// working directory or the root, where the next run starts (ValueError "File
// not found"); a given working directory must be a directory (ValueError
// "Invalid working_directory"). No options and no file name leaves no request.
// MemoryError when the outer heap has no room.
void shared_module_supervisor_set_next_code_file(const char *filename, size_t filename_length,
                                                 const char *working_directory, size_t working_directory_length,
                                                 uint8_t options);

// Records the identification the USB device shows once USB starts (so only
// boot.py's call matters). vid and pid are 0..0xFFFF or -1 for the default;
// a null name selects the default, others are at most 126 bytes.
void shared_module_supervisor_set_usb_identification(const char *manufacturer, size_t manufacturer_length,
                                                     const char *product, size_t product_length, int vid, int pid);

// Turns auto-reload on or off. Turning it on when it is on changes nothing
// (a reload the drive already triggered stays due).
void shared_module_supervisor_set_autoreload(bool enabled);

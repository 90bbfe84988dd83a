// Semihosting calls of the emulated-target test image.
//
// The image runs under a machine emulator with no drive and no USB: the
// script to run, its output and the exit status all cross to the computer
// running the emulator through semihosting (a breakpoint with the immediate
// 0xAB, operation in r0, argument block in r1). Only the few operations the
// image needs are wrapped here.
#pragma once

#include <cstddef>
#include <cstdint>

// Console handles of the emulator's own standard streams.
int semihost_open_console(bool error_stream);
// The emulator's standard input.
int semihost_open_console_input();
// A host file opened for binary reading; -1 when it cannot be opened.
int semihost_open_read(const char *path);
void semihost_close(int handle);
// Length of an open file, or -1.
long semihost_file_length(int handle);
// Reads len bytes; true when all of them arrived.
bool semihost_read(int handle, void *buf, size_t len);
void semihost_write(int handle, const void *buf, size_t len);
// The command line the emulator was given for the image, NUL-terminated in
// buf; false when it does not fit or none was given.
bool semihost_command_line(char *buf, size_t size);
// Ends the emulator with this exit status.
[[noreturn]] void semihost_exit(int status);

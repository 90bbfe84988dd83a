// Semihosting operations: each call traps to the emulator, which performs
// it on the host and puts the result in r0. Argument blocks are arrays of
// words on the stack of the caller.
#include "ports/analog/target/semihost.h"

#include <cstring>

namespace {

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_FLEN = 0x0C,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
};
// Reason code of an application that ended by itself.
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
// Open modes: "rb" is 1; the console name ":tt" opens standard input with
// mode 0 ("r"), standard output with mode 4 ("w") and standard error with
// mode 8 ("a").
constexpr uint32_t MODE_CONSOLE_IN = 0;
constexpr uint32_t MODE_READ_BINARY = 1;
constexpr uint32_t MODE_CONSOLE_OUT = 4;
constexpr uint32_t MODE_CONSOLE_ERR = 8;

int32_t call(uint32_t op, const void *block) {
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = block;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return int32_t(r0);
}

} // namespace

namespace {
int open_console(uint32_t mode) {
    static const char name[] = ":tt";
    uint32_t block[3] = {uint32_t(reinterpret_cast<uintptr_t>(name)), mode, sizeof name - 1};
    return call(SYS_OPEN, block);
}
}  // namespace

int semihost_open_console(bool error_stream) { return open_console(error_stream ? MODE_CONSOLE_ERR : MODE_CONSOLE_OUT); }

int semihost_open_console_input() { return open_console(MODE_CONSOLE_IN); }

int semihost_open_read(const char *path) {
    uint32_t block[3] = {uint32_t(reinterpret_cast<uintptr_t>(path)), MODE_READ_BINARY, uint32_t(strlen(path))};
    return call(SYS_OPEN, block);
}

void semihost_close(int handle) {
    uint32_t block[1] = {uint32_t(handle)};
    call(SYS_CLOSE, block);
}

long semihost_file_length(int handle) {
    uint32_t block[1] = {uint32_t(handle)};
    return call(SYS_FLEN, block);
}

bool semihost_read(int handle, void *buf, size_t len) {
    // The result is the number of bytes NOT read.
    uint32_t block[3] = {uint32_t(handle), uint32_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(len)};
    return call(SYS_READ, block) == 0;
}

void semihost_write(int handle, const void *buf, size_t len) {
    uint32_t block[3] = {uint32_t(handle), uint32_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(len)};
    call(SYS_WRITE, block);
}

bool semihost_command_line(char *buf, size_t size) {
    // The emulator rewrites the length word with the length of the line.
    uint32_t block[2] = {uint32_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(size)};
    if (size == 0 || call(SYS_GET_CMDLINE, block) != 0 || block[1] >= size) {
        return false;
    }
    buf[block[1]] = 0;
    return true;
}

void semihost_exit(int status) {
    uint32_t block[2] = {ADP_STOPPED_APPLICATION_EXIT, uint32_t(status)};
    call(SYS_EXIT_EXTENDED, block);
    // An emulator without the extended call: the plain one ends it with
    // success or failure only.
    call(SYS_EXIT, reinterpret_cast<const void *>(uintptr_t(status == 0 ? ADP_STOPPED_APPLICATION_EXIT : 0x20024)));
    for (;;) {
    }
}

// The console stream objects and the print sink behind print().
//
// sys.stdin (descriptor 0) reads the console, sys.stdout (1) and sys.stderr
// (2) write it with the cooked "\n" to "\r\n" conversion. The sys module and
// print() find these through weak references, so the interpreter core links
// without the console runtime (print then writes the platform sink).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/print.h"

struct gk_sys_stdio_obj_t {
    gk_obj_base_t base;
    int fd;
};

extern const gk_sys_stdio_obj_t gk_sys_stdin_obj;
extern const gk_sys_stdio_obj_t gk_sys_stdout_obj;
extern const gk_sys_stdio_obj_t gk_sys_stderr_obj;
extern const gk_print_t gk_sys_stdout_print;

// Control requests of the console streams: poll answers through the console's
// poll (sys.stdin for reading only, sys.stdout and sys.stderr for writing
// only), close does nothing; anything else fails with EINVAL in *errcode and
// returns all ones.
enum : gk_uint_t { GK_SYS_STDIO_IOCTL_POLL = 3, GK_SYS_STDIO_IOCTL_CLOSE = 4 };
gk_uint_t gk_sys_stdio_ioctl(gk_obj_t self, gk_uint_t request, uintptr_t arg, int *errcode);
